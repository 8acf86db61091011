/*
 * Runs the backup and run marker commands through dispatch and checks both their JSON answers and
 * the files they leave on disk. SetUp points XDG_DATA_HOME into a temporary tree, so data/ovek and
 * its backups folder stand in for the user's own, and TearDown restores the environment. Tests
 * write through the commands, list the backups back, and look into the folder directly for names,
 * modes and leftovers. Some plant damaged files, links or plain files where a folder belongs, to
 * see what is skipped, removed or rejected.
 */
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_fixture.h"
#include "temp_tree.h"

namespace ovek {
namespace {

using lib::Json;
using testing::read_all;
using testing::TempTree;

// Uses lstat, so for a link these are the link's own bits.
mode_t mode_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Throws when the folder is missing, so a comparison with the empty set also proves that the
// folder still exists.
std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// The nanoseconds are the largest value below a full second, so rounding or a narrower field would
// show in the comparison.
const Json kVersion = {{"size", 5}, {"mtime", 1'700'000'000}, {"mtimeNsec", 999'999'999}, {"inode", 42}};

// Each test gets a data folder of its own, named the way the desktop names it.
class Backups : public testing::CommandFixture {
 protected:
  // HOME is saved as well, although only XDG_DATA_HOME is set here, because one test changes both.
  // An unset variable is kept as nullopt, distinct from one set to empty text.
  void SetUp() override {
    for (const char* name : {"XDG_DATA_HOME", "HOME"}) {
      const char* value = std::getenv(name);
      saved_environment_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    setenv("XDG_DATA_HOME", tree_.path("data").c_str(), 1);
    data_ = tree_.path("data/ovek");
    backups_ = data_ + "/backups";
  }
  // The environment is shared by every test in the process. A variable that was unset before is
  // removed again, since leaving it empty would not be the same state.
  void TearDown() override {
    for (const auto& [name, value] : saved_environment_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

  // A null path stands for an untitled document. The version and root are sent as explicit nulls
  // when not given, and a rejected write fails the test inside value().
  Json write(const Json& path, const std::string& content, const Json& version = nullptr, const Json& root = nullptr) {
    return value("backup_write", {{"path", path}, {"content", content}, {"version", version}, {"root", root}});
  }
  Json list() { return value("backup_list", Json::object()); }
  // path → content of every backup listed.
  std::map<std::string, std::string> contents() {
    // Untitled backups share one key, so a second one would not show in this map; tests that care
    // about the number of files count them in the folder.
    std::map<std::string, std::string> seen;
    for (const Json& backup : list()) seen[backup["path"].is_null() ? "(untitled)" : backup["path"]] = backup["content"];
    return seen;
  }

  TempTree tree_;
  std::string data_;
  std::string backups_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_environment_;
};

TEST_F(Backups, AreWrittenListedReplacedRemovedAndCleared) {
  EXPECT_EQ(list(), Json::array()) << "no folder yet is no backup";
  const auto before = std::chrono::system_clock::now();
  EXPECT_EQ(write("/ws/a.md", "first", kVersion, "/ws"), Json(nullptr));
  EXPECT_EQ(write(nullptr, "untitled text"), Json(nullptr));
  const Json listed = list();
  ASSERT_EQ(listed.size(), 2u);
  // The listing's order is not relied on, so the entry is picked by its path.
  const Json& a = listed[0]["path"] == "/ws/a.md" ? listed[0] : listed[1];
  std::vector<std::string> keys;
  for (const auto& [key, field] : a.items()) keys.push_back(key);
  // The fields must come in this order, which is not alphabetical, so the JSON type has to keep
  // the order of insertion.
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "content", "version", "root", "savedAt"}));
  EXPECT_EQ(a["content"], "first");
  EXPECT_EQ(a["version"], kVersion);
  EXPECT_EQ(a["root"], "/ws");
  const auto saved_at = std::chrono::system_clock::time_point(std::chrono::milliseconds(a["savedAt"].get<std::int64_t>()));
  // savedAt holds whole milliseconds, so the lower bound is cut to milliseconds too. A start at
  // 10.0007 s and a save in the same millisecond stored as 10.000 s would otherwise look like a
  // save before the start.
  EXPECT_GE(saved_at, std::chrono::time_point_cast<std::chrono::milliseconds>(before));
  EXPECT_LE(saved_at, std::chrono::system_clock::now());

  EXPECT_EQ(write("/ws/a.md", "second"), Json(nullptr));
  EXPECT_EQ(write("/ws/b.md", "other"), Json(nullptr));
  EXPECT_EQ(contents(), (std::map<std::string, std::string>{
                            {"/ws/a.md", "second"}, {"/ws/b.md", "other"}, {"(untitled)", "untitled text"}}));
  // Four writes but three documents: the second write for a.md replaced its first backup.
  EXPECT_EQ(names_in(backups_).size(), 3u) << "one file per document";

  EXPECT_EQ(value("backup_remove", {{"path", "/ws/a.md"}}), Json(nullptr));
  // Removing a backup that was never made succeeds, so callers need not know whether there is one.
  EXPECT_EQ(value("backup_remove", {{"path", "/ws/never-backed-up.md"}}), Json(nullptr));
  EXPECT_EQ(value("backup_remove", {{"path", nullptr}}), Json(nullptr));
  EXPECT_EQ(contents(), (std::map<std::string, std::string>{{"/ws/b.md", "other"}}));

  EXPECT_EQ(value("backup_clear", Json::object()), Json(nullptr));
  EXPECT_EQ(list(), Json::array());
  // Clearing empties the folder but keeps it.
  EXPECT_EQ(names_in(backups_), std::set<std::string>{});
  EXPECT_EQ(value("backup_clear", Json::object()), Json(nullptr));
}

// Line endings, quotes, backslashes and multibyte UTF-8 must come back byte for byte. The path is
// only data here: one with a newline or with ".." in it is stored and returned as given.
TEST_F(Backups, KeepAnyTextAndPathExactly) {
  const std::string content = std::string("line\r\n\"quoted\" \\ tab\t caf\xC3\xA9 \xF0\x9F\x93\x9D nul:\0end", 37);
  const struct {
    Json path;
    Json root;
  } cases[] = {
      {"/home/d\xC3\xA9j\xC3\xA0/\xE6\x97\xA5\xE8\xA8\x98.md", "/home/d\xC3\xA9j\xC3\xA0"},
      {"/ws/with\nnewline.md", nullptr},
      {"../../outside.md", nullptr},
      {nullptr, "/ws"},
  };
  for (const auto& c : cases) {
    write(c.path, content, nullptr, c.root);
    const Json listed = list();
    ASSERT_EQ(listed.size(), 1u) << c.path;
    EXPECT_EQ(listed[0]["path"], c.path);
    EXPECT_EQ(listed[0]["content"], content) << c.path;
    EXPECT_EQ(listed[0]["version"], Json(nullptr));
    EXPECT_EQ(listed[0]["root"], c.root);
    // Each case removes its own backup, so that the next listing holds exactly one entry.
    EXPECT_EQ(value("backup_remove", {{"path", c.path}}), Json(nullptr));
    EXPECT_EQ(list(), Json::array()) << c.path;
  }
  EXPECT_EQ(names_in(tree_.root()), std::set<std::string>{"data"}) << "a path is never written to";
}

// The text may be private: no one else may read it, whatever the umask or an older folder's mode.
TEST_F(Backups, FolderAndFilesArePrivate) {
  // With a umask of 0 nothing is masked off, so the private modes below can only come from the
  // modes the commands ask for.
  const mode_t previous = umask(0);
  write("/ws/a.md", "secret");
  write(nullptr, "secret");
  value("run_begin", Json::object());
  umask(previous);
  EXPECT_EQ(mode_of(backups_), 0700u);
  for (const std::string& name : names_in(backups_)) EXPECT_EQ(mode_of(backups_ + "/" + name), 0600u) << name;
  EXPECT_EQ(mode_of(data_ + "/running"), 0600u);

  // Opens the folder and its files up as an older run might have left them; the next write has to
  // narrow both the folder and the file it replaces.
  chmod(backups_.c_str(), 0755);
  for (const std::string& name : names_in(backups_)) chmod((backups_ + "/" + name).c_str(), 0644);
  write("/ws/a.md", "again");
  EXPECT_EQ(mode_of(backups_), 0700u);
  EXPECT_EQ(mode_of(backups_ + "/" + *names_in(backups_).begin()), 0600u);
}

// run_begin leaves a marker file and run_end removes it, so a marker already there at the next
// run_begin means that the earlier run never ended. Ending without a marker is no error, even
// before the data folder exists.
TEST_F(Backups, TheRunMarkerTellsARunThatDidNotEnd) {
  const Json normal = {{"abnormalEnd", false}};
  const Json abnormal = {{"abnormalEnd", true}};
  EXPECT_EQ(value("run_end", Json::object()), Json(nullptr)) << "nothing to end yet";
  EXPECT_EQ(value("run_begin", Json::object()), normal);
  EXPECT_TRUE(std::filesystem::exists(data_ + "/running"));
  // A second begin without an end between them plays the crashed run. It reports the abnormal end
  // and leaves a marker for the new run.
  EXPECT_EQ(value("run_begin", Json::object()), abnormal);
  EXPECT_EQ(value("run_end", Json::object()), Json(nullptr));
  EXPECT_FALSE(std::filesystem::exists(data_ + "/running"));
  EXPECT_EQ(value("run_begin", Json::object()), normal);
  EXPECT_EQ(value("run_end", Json::object()), Json(nullptr));
  EXPECT_EQ(value("run_end", Json::object()), Json(nullptr));
}

TEST_F(Backups, AFileThatHoldsNoBackupIsSkippedAndRemoved) {
  write("/ws/good.md", "kept");
  // Only one backup exists at this point, so the first name is the good one's.
  const std::string good_name = *names_in(backups_).begin();
  const std::string other_name = std::string(64, 'a') + ".json";
  const struct {
    const char* name;
    std::string text;
    // By default the damaged text goes where an untitled backup lives. The last case uses another
    // name to show that a well-formed backup is refused too when its path does not belong to the
    // file's name.
    std::string file = "untitled.json";
  } damaged[] = {
      {"cut short", R"({"path": "/ws/x.md", "content": "te)"},
      {"not an object", "[1, 2]"},
      {"content missing", R"({"path": null, "version": null, "root": null, "savedAt": 1})"},
      {"content not text", R"({"path": null, "content": 5, "version": null, "root": null, "savedAt": 1})"},
      {"bad version", R"({"path": null, "content": "", "version": {"size": -1}, "root": null, "savedAt": 1})"},
      {"nested", R"({"path": null, "content": "", "version": null, "root": [[["deep"]]], "savedAt": 1})"},
      {"empty", ""},
      {"another path's name", R"({"path": "/ws/x.md", "content": "", "version": null, "root": null, "savedAt": 1})",
       other_name},
  };
  for (const auto& c : damaged) {
    tree_.file("data/ovek/backups/" + c.file, c.text);
    // Listing is what removes the damaged file, so the folder is checked only after contents() has
    // run.
    EXPECT_EQ(contents(), (std::map<std::string, std::string>{{"/ws/good.md", "kept"}})) << c.name;
    EXPECT_EQ(names_in(backups_), std::set<std::string>{good_name}) << c.name;
  }
  // A write a crash cut short, and what is not ours, are left to backup_clear.
  tree_.file("data/ovek/backups/.untitled.json.ovek-AbC123", "{");
  tree_.file("data/ovek/backups/notes.txt", "x");
  EXPECT_EQ(list().size(), 1u);
  // The good backup, the partial write and the foreign file: the listing skipped the last two
  // without deleting them.
  EXPECT_EQ(names_in(backups_).size(), 3u);
  value("backup_clear", Json::object());
  EXPECT_EQ(names_in(backups_), std::set<std::string>{});
}

// A relative XDG_DATA_HOME is ignored and the folder falls back to .local/share under HOME.
// Unsetting the variable leads to the same folder, so the backup is still found. The environment
// is read anew after SetUp's values have changed.
TEST_F(Backups, TheDataFolderFollowsTheEnvironment) {
  setenv("XDG_DATA_HOME", "relative/data", 1);
  setenv("HOME", tree_.folder("home").c_str(), 1);
  write("/ws/a.md", "x");
  EXPECT_EQ(names_in(tree_.path("home/.local/share/ovek/backups")).size(), 1u);
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(list().size(), 1u);
}

TEST_F(Backups, FailuresSayWhatTheSystemSaid) {
  const TempTree elsewhere;
  tree_.link("data/ovek/backups", elsewhere.root());
  // Error 20 is ENOTDIR on Linux. It comes back although the link leads to a real folder, so the
  // link itself is refused and not followed.
  const std::string linked = "backupFailed: Not a directory (os error 20)";
  EXPECT_EQ(rejection("backup_write", {{"path", "/ws/a.md"}, {"content", "x"}}), linked);
  EXPECT_EQ(rejection("backup_list", Json::object()), linked);
  EXPECT_EQ(names_in(elsewhere.root()), std::set<std::string>{}) << "nothing is written through a link";

  // Removes the link, not the folder it points to.
  std::filesystem::remove(backups_);
  tree_.file("data/ovek/backups", "a file where the folder should be");
  EXPECT_EQ(rejection("backup_write", {{"path", "/ws/a.md"}, {"content", "x"}}),
            "backupFailed: Not a directory (os error 20)");
  EXPECT_EQ(read_all(backups_), "a file where the folder should be");

  std::filesystem::remove_all(tree_.path("data"));
  tree_.file("data/ovek", "a file where the data folder should be");
  EXPECT_EQ(rejection("run_begin", Json::object()), "backupFailed: Not a directory (os error 20)");
  // The version lacks three of its fields. The data folder is still blocked by a plain file, yet
  // the answer names the argument, so arguments are checked before the disk is touched.
  EXPECT_EQ(rejection("backup_write", {{"path", "/ws/a.md"}, {"content", "x"}, {"version", {{"size", 1}}}}),
            "invalid argument `version` of command `backup_write`: expected a file version {size, mtime, mtimeNsec, "
            "inode}");
}

}  // namespace
}  // namespace ovek
