/*
 * Runs the file commands by name through the command fixture and compares their JSON answers or
 * error texts with the real state of a temporary folder tree. A test first builds files, folders,
 * links or pipes in tree_, then calls value() where an answer is expected and rejection() where
 * the command must fail. Write tests read the disk back afterwards, because the answer itself
 * carries no content. The home folder tests change process-wide environment variables, so their
 * fixture saves these before each test and puts them back after it.
 */
#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_fixture.h"
#include "lib/commands.h"
#include "temp_tree.h"
#include "unprivileged.h"

namespace ovek::lib {
namespace {

using ovek::testing::FakeApp;
using ovek::testing::TempTree;

class FsCommands : public testing::CommandFixture {
 protected:
  // Keeps the names in the order of the answer, so a comparison with a vector checks sorting and
  // filtering at once.
  std::vector<std::string> listed_names(const std::string& path) {
    std::vector<std::string> names;
    for (const Json& entry : value("fs_list_dir", {{"path", path}})) names.push_back(entry["name"]);
    return names;
  }

  TempTree tree_;
};

TEST_F(FsCommands, ListDirPutsFoldersFirstThenLowerCaseNamesAndLeavesOutToolFolders) {
  tree_.file("b.md");
  tree_.file("A.md");
  tree_.file(".env");
  tree_.folder("z");
  for (const char* skipped : {".git", "node_modules", "target", "dist", ".angular"}) tree_.folder(skipped);
  tree_.folder("Docs");
  // Only `sub` may show up in the listing: the command reads one level and does not descend to
  // deeper.md.
  tree_.file("sub/deeper.md");
  // Folders come first whatever their names, so `z` precedes `.env`. Being hidden is no reason to
  // drop an entry: `.env` stays while `.git` goes.
  EXPECT_EQ(listed_names(tree_.root()), (std::vector<std::string>{"Docs", "sub", "z", ".env", "A.md", "b.md"}));
}

TEST_F(FsCommands, ListDirLeavesOutOnlyFoldersWithTheToolNames) {
  // The filter needs both a folder and the exact name. A file called `dist` stays, and so does the
  // folder `Dist`, because the filter minds case although the sorting does not. Both names share
  // one folder, so the test needs a case-sensitive file system.
  tree_.file("dist", "a file, not the build folder");
  tree_.folder("Dist");
  tree_.folder("node_modules2");
  EXPECT_EQ(listed_names(tree_.root()), (std::vector<std::string>{"Dist", "node_modules2", "dist"}));
}

TEST_F(FsCommands, ListDirEntriesCarryTheRequestedPathAndNeverTreatALinkAsAFolder) {
  tree_.folder("real");
  tree_.link("shortcut", tree_.path("real"));
  // The extra slash checks the joining: entry paths must still come out with a single separator
  // before the name.
  const Json listing = value("fs_list_dir", {{"path", tree_.root() + "/"}});
  ASSERT_EQ(listing.size(), 2u);
  EXPECT_EQ(listing[0].dump(), Json({{"name", "real"}, {"path", tree_.path("real")}, {"isDir", true}}).dump());
  // A link to a folder is reported as not a folder, and therefore also sorts behind the real one.
  EXPECT_EQ(listing[1].dump(), Json({{"name", "shortcut"}, {"path", tree_.path("shortcut")}, {"isDir", false}}).dump());
}

TEST_F(FsCommands, ListDirReplacesInvalidUtf8InNamesAndPaths) {
  // The byte 0xff can never occur in UTF-8, yet Linux allows it in a file name. It becomes one
  // U+FFFD and the rest of the name survives, so the answer can still be written as JSON.
  tree_.file("bad\xff.md");
  const Json listing = value("fs_list_dir", {{"path", tree_.root()}});
  ASSERT_EQ(listing.size(), 1u);
  EXPECT_EQ(listing[0]["name"], "bad\uFFFD.md");
  EXPECT_EQ(listing[0]["path"], tree_.root() + "/bad\uFFFD.md");
}

TEST_F(FsCommands, ListDirKeepsTheListingOrderForNamesEqualInLowerCase) {
  tree_.file("note.md");
  tree_.file("NOTE.md");
  tree_.file("Note.md");
  // readdir promises no particular order, so the expected order cannot be written down here. The
  // test reads the folder itself and relies on an unchanged folder being listed the same way
  // twice. All three names fold to `note.md`, so only a stable sort keeps that order.
  std::vector<std::string> native_order;
  DIR* folder = opendir(tree_.root().c_str());
  ASSERT_NE(folder, nullptr);
  while (const dirent* entry = readdir(folder)) {
    // Drops `.` and `..`; none of the three test files starts with a dot.
    if (entry->d_name[0] != '.') native_order.emplace_back(entry->d_name);
  }
  closedir(folder);
  EXPECT_EQ(listed_names(tree_.root()), native_order);
}

TEST_F(FsCommands, ListDirFailuresCarryTheSystemText) {
  tree_.file("plain.md");
  tree_.folder("locked");
  // Mode 0700 keeps out everyone but the owner, so the listing is refused only when it runs under
  // another, unprivileged user, as the last check does.
  chmod(tree_.path("locked").c_str(), 0700);
  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {tree_.path("missing"), "read_dir failed: No such file or directory (os error 2)"},
      {tree_.path("plain.md"), "read_dir failed: Not a directory (os error 20)"},
  };
  for (const auto& [path, error] : cases) EXPECT_EQ(rejection("fs_list_dir", {{"path", path}}), error) << path;

  const std::string locked = tree_.path("locked");
  EXPECT_EQ(ovek::testing::unprivileged([&] {
              return rejection("fs_list_dir", {{"path", locked}});
            }),
            "read_dir failed: Permission denied (os error 13)");
}

TEST_F(FsCommands, ReadFileAnswersUpToTheLimitAndRefusesOneByteMore) {
  // 2'097'152 is 2 * 1024 * 1024 bytes. The limit is inclusive: this size is answered in full, and
  // one byte more is refused with the actual size in the message.
  const std::string at_limit = tree_.sized("at-limit.txt", 2'097'152);
  const Json content = value("fs_read_file", {{"path", at_limit}});
  ASSERT_TRUE(content.is_string());
  EXPECT_EQ(content.get<std::string>().size(), 2'097'152u);

  EXPECT_EQ(rejection("fs_read_file", {{"path", tree_.sized("over.txt", 2'097'153)}}),
            "file too large (2097153 bytes, limit 2097152)");
  EXPECT_EQ(rejection("fs_read_file", {{"path", tree_.sized("big.txt", 3'000'000)}}),
            "file too large (3000000 bytes, limit 2097152)");
}

TEST_F(FsCommands, ReadFileReplacesInvalidUtf8AndFollowsLinks) {
  // The valid pair c3 a9 stays an é, while ff and fe are each replaced on their own, giving two
  // U+FFFD rather than one for the run.
  const std::string file = tree_.file("mixed.txt", "caf\xc3\xa9 \xff\xfe end");
  EXPECT_EQ(value("fs_read_file", {{"path", file}}), "caf\u00e9 \uFFFD\uFFFD end");
  EXPECT_EQ(value("fs_read_file", {{"path", tree_.link("to-mixed", file)}}), "caf\u00e9 \uFFFD\uFFFD end");
}

TEST_F(FsCommands, ReadFileFailuresCarryTheSystemText) {
  struct Case {
    std::string path;
    std::string error;
  };
  // The prefix tells which step failed. A missing file and a dangling link already fail at stat,
  // which follows links; a folder passes stat and fails only when it is read.
  const Case cases[] = {
      {tree_.path("missing.md"), "stat failed: No such file or directory (os error 2)"},
      {tree_.link("dangling", tree_.path("nowhere")), "stat failed: No such file or directory (os error 2)"},
      {tree_.folder("folder"), "read failed: Is a directory (os error 21)"},
  };
  for (const auto& [path, error] : cases) EXPECT_EQ(rejection("fs_read_file", {{"path", path}}), error) << path;
}

// A pipe or a device must not stall the command thread or fill memory.
TEST_F(FsCommands, ReadFileOfAPipeOrAnEndlessDeviceReturns) {
  // Nobody writes to this pipe, so an ordinary blocking open for reading would wait forever. The
  // command has to come back with an empty text instead.
  EXPECT_EQ(value("fs_read_file", {{"path", tree_.pipe("pipe")}}), "");
  // /dev/zero reports size 0, so a check of the size alone would let it through. The limit must
  // also hold while reading: the reported 2097153 is the limit plus the one byte that proves it
  // was exceeded.
  EXPECT_EQ(rejection("fs_read_file", {{"path", "/dev/zero"}}), "file too large (2097153 bytes, limit 2097152)");
}

TEST_F(FsCommands, WriteFileCreatesOrReplacesTheWholeContent) {
  const std::string fresh = tree_.path("fresh.md");
  EXPECT_EQ(value("fs_write_file", {{"path", fresh}, {"content", "# Titel \u00fc"}}), Json(nullptr));
  EXPECT_EQ(ovek::testing::read_all(fresh), "# Titel \xc3\xbc");

  // The old content is longer on purpose. Without truncation the file would begin with `shorth
  // longer old content`.
  const std::string existing = tree_.file("existing.md", "a much longer old content that must vanish");
  EXPECT_EQ(value("fs_write_file", {{"path", existing}, {"content", "short"}}), Json(nullptr));
  EXPECT_EQ(ovek::testing::read_all(existing), "short");

  // Empty content is a valid write that creates an empty file, and an unfamiliar extension is
  // accepted.
  EXPECT_EQ(value("fs_write_file", {{"path", tree_.path("any.extension")}, {"content", ""}}), Json(nullptr));
  EXPECT_EQ(ovek::testing::read_all(tree_.path("any.extension")), "");
}

TEST_F(FsCommands, WriteFileFailuresLeaveNothingBehind) {
  struct Case {
    std::string path;
    std::string error;
  };
  // A missing parent folder is an error and is not created on the way.
  const Case cases[] = {
      {tree_.path("no-parent/new.md"), "write failed: No such file or directory (os error 2)"},
      {tree_.folder("a-folder"), "write failed: Is a directory (os error 21)"},
  };
  for (const auto& [path, error] : cases) {
    EXPECT_EQ(rejection("fs_write_file", {{"path", path}, {"content", "x"}}), error) << path;
  }
  // Looks at the disk after both failures: no `no-parent` folder, no partial or temporary file
  // beside the target, and nothing inside `a-folder`.
  EXPECT_EQ(listed_names(tree_.root()), (std::vector<std::string>{"a-folder"}));
  EXPECT_EQ(listed_names(tree_.path("a-folder")), std::vector<std::string>{});
}

// Guards HOME and USERPROFILE, which belong to the whole process and would otherwise leak from one
// test into the next.
class HomeDir : public FsCommands {
 protected:
  void SetUp() override {
    for (const char* name : {"HOME", "USERPROFILE"}) {
      const char* value = std::getenv(name);
      // Copies the text at once, since a later setenv may invalidate the pointer from getenv.
      // nullopt records an unset variable, which must be restored differently from an empty one.
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) set(name.c_str(), value);
  }
  // Setting a variable to an empty text and removing it are distinct states, so nullopt goes to
  // unsetenv. The final 1 makes setenv overwrite an existing value.
  static void set(const char* name, const std::optional<std::string>& value) {
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(HomeDir, AnswersHomeThenUserProfileThenTheRoot) {
  struct Case {
    std::optional<std::string> home;
    std::optional<std::string> user_profile;
    std::string expected;
  };
  // A variable that is unset, empty or not valid UTF-8 is passed over in favour of the next. With
  // HOME `/home/bad\xff` and a usable USERPROFILE the latter wins; when both are unusable the
  // answer is `/`.
  const Case cases[] = {
      {"/home/ada", "/profiles/ada", "/home/ada"},
      {std::nullopt, "/profiles/ada", "/profiles/ada"},
      {"/home/bad\xff", "/profiles/ada", "/profiles/ada"},
      {"", "/profiles/ada", "/profiles/ada"},
      {std::nullopt, std::nullopt, "/"},
      {"/home/bad\xff", "/profiles/bad\xff", "/"},
  };
  // Both variables are set or removed on every pass, so no case inherits a value from the one
  // before.
  for (const auto& [home, user_profile, expected] : cases) {
    set("HOME", home);
    set("USERPROFILE", user_profile);
    EXPECT_EQ(value("fs_home_dir", Json::object()), expected) << home.value_or("(unset)");
  }
}

}  // namespace
}  // namespace ovek::lib
