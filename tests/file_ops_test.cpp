/*
 * Runs the commands that create, move, copy and delete entries against a temporary folder tree,
 * then checks both the answer text and what is left on disk. Most tests dispatch in this process
 * through the FileOps fixture; some call the rename and copy steps directly to reach cases the
 * commands refuse earlier. Tests that need their own trash folder or a user without root's rights
 * start this same program again through run_in_child. That child receives its calls as JSON in an
 * environment variable, makes them before any test exists and writes the answers to a pipe.
 */
#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_app.h"
#include "lib/commands.h"
#include "ovek/file_ops.h"
#include "ovek/path_auth.h"
#include "temp_tree.h"

namespace ovek {
namespace {

using lib::Answer;
using lib::Json;
using testing::FakeApp;
using testing::read_all;
using testing::TempTree;

// A rejection's text, a string answer itself, or any other answer as JSON.
std::string outcome(const std::optional<Answer>& answer) {
  // Rejections and string answers both come out as bare text, so a test tells them apart only by
  // the words. A JSON null, the answer of create_dir, copy_entry and delete_entry on success,
  // comes out as "null".
  if (!answer) return "not handled";
  if (const auto* rejection = std::get_if<lib::Rejection>(&*answer)) return rejection->text;
  const auto* value = std::get_if<Json>(&*answer);
  if (value == nullptr) return "not plain JSON";
  return value->is_string() ? value->get<std::string>() : value->dump();
}

bool exists(const std::string& path) {
  // lstat looks at the entry itself, so a link whose target is missing still counts as existing.
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

mode_t mode_of(const std::string& path) {
  struct stat info {};
  // A missing entry gives 0, for which S_ISREG, S_ISDIR and S_ISLNK are all false, so a type check
  // on it fails without a separate existence test.
  return lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

std::vector<std::string> listing_of(const std::string& folder) {
  std::vector<std::string> names;
  // The names come in the order the file system lists them, unsorted. The last test relies on this
  // order.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

void poison(Slot<std::optional<NativePath>>& slot) {
  try {
    // The guard is destroyed while the exception unwinds, which is what marks the slot as
    // poisoned. Commands that need the slot answer "lockPoisoned" from then on.
    auto guard = slot.lock();
    throw std::runtime_error("failed while held");
  } catch (const std::runtime_error&) {
  }
}

Json call(const std::string& name, Json args) { return {{"name", name}, {"args", std::move(args)}}; }

// Makes the requested calls in order against one state, so a later call sees what an earlier one
// changed. The result is the exit status: 0 when the reply was written, 2 when the user could not
// be dropped, 3 when writing failed.
int run_requested_calls(const char* text) {
  // The request is const, so reading a key it lacks is not allowed. run_in_child always writes
  // root, opened, nobody and calls, with null for no opened file.
  const Json request = Json::parse(text);
  // Groups and group id go first, because after setuid the process no longer has the right to
  // change them. When the tests do not run as root nothing is dropped, as permission bits already
  // bind an ordinary user.
  if (request["nobody"].get<bool>() && geteuid() == 0 &&
      (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
    return 2;
  }
  OvekState state;
  FakeApp app;
  lib::Context context{state, app};
  **state.root.lock() = request["root"].get<std::string>();
  if (request["opened"].is_string()) **state.opened_file.lock() = request["opened"].get<std::string>();
  Json steps = Json::array();
  for (const auto& step : request["calls"]) {
    const std::string answer = outcome(lib::dispatch(step["name"].get<std::string>(), step["args"], context));
    // Read after each call rather than once at the end, so a test can see which of several calls
    // changed the opened file.
    const auto opened = **state.opened_file.lock();
    steps.push_back({{"answer", answer}, {"opened", opened ? Json(*opened) : Json()}});
  }
  const std::string reply = steps.dump();
  // The caller ends the process with _exit, which does not flush stdio, so without fflush the
  // reply could be lost in the buffer.
  return std::fwrite(reply.data(), 1, reply.size(), stdout) == reply.size() && std::fflush(stdout) == 0 ? 0 : 3;
}

// A child started by run_in_child makes its calls here, before any test exists, and ends.
[[maybe_unused]] const bool kIsChild = [] {
  const char* request = std::getenv("OVEK_FILE_OPS_CHILD");
  if (request != nullptr) _exit(run_requested_calls(request));
  return false;
}();

struct ChildStep {
  std::string answer;
  std::optional<std::string> opened;
};

// A fresh process: GLib reads XDG_DATA_HOME once, and a dropped user must not outlive the call.
std::vector<ChildStep> run_in_child(const std::string& root, const std::optional<std::string>& opened, bool nobody,
                                    const std::string& home, const std::vector<Json>& calls) {
  // The request travels as JSON text, and dump throws on a string that is not valid UTF-8. Paths
  // such as the caf\xE9 ones can therefore be tested only in this process.
  const Json request = {
      {"root", root}, {"opened", opened ? Json(*opened) : Json()}, {"nobody", nobody}, {"calls", calls}};
  std::vector<std::string> environment = {"OVEK_FILE_OPS_CHILD=" + request.dump(), "HOME=" + home,
                                          "XDG_DATA_HOME=" + home + "/data"};
  // The inherited variables go after the ones set above. getenv takes the first match, so the
  // child sees the test's HOME and XDG_DATA_HOME even when the parent has its own.
  for (char** variable = environ; *variable != nullptr; ++variable) environment.emplace_back(*variable);
  // The pointers are taken only once the list of strings is complete, since adding another string
  // could move the earlier ones. The closing null pointer marks the end for posix_spawn.
  std::vector<char*> envp;
  for (auto& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);

  int reply_pipe[2];
  // With O_CLOEXEC neither original end survives into the child. The copy that dup2 puts on
  // standard output does not inherit the flag, so it stays open there.
  if (pipe2(reply_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, reply_pipe[1], STDOUT_FILENO);
  char program_name[] = "file_ops_child";
  char* argv[] = {program_name, nullptr};
  pid_t child = 0;
  // /proc/self/exe is this test program itself, which is how the child comes to run the kIsChild
  // initialiser. The argv name is only a label.
  const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its own write end, or the read loop below would never see the end of
  // the data.
  close(reply_pipe[1]);
  std::string reply;
  char buffer[4096];
  // Reads until the child closes its end. This comes before waitpid because a child with a reply
  // larger than the pipe can hold would block in writing, and both would wait forever.
  for (ssize_t got; (got = read(reply_pipe[0], buffer, sizeof buffer)) > 0;) {
    reply.append(buffer, static_cast<std::size_t>(got));
  }
  close(reply_pipe[0]);
  // Checked only after both pipe ends are closed, so that a failed spawn leaks no descriptor.
  // There is no child to wait for in that case.
  if (spawned != 0) throw std::runtime_error("posix_spawn failed");
  int status = 0;
  waitpid(child, &status, 0);
  // An expectation rather than an assertion, so the reply is still looked at and a broken one is
  // shown as well.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;

  std::vector<ChildStep> steps;
  // With exceptions turned off, text that does not parse gives a discarded value. That is no
  // array, so it takes the failure branch and the caller gets an empty list.
  const Json parsed = Json::parse(reply, nullptr, false);
  if (!parsed.is_array()) {
    ADD_FAILURE() << "child replied: " << reply;
    return steps;
  }
  for (const auto& step : parsed) {
    steps.push_back({step["answer"].get<std::string>(),
                     step["opened"].is_string() ? std::optional(step["opened"].get<std::string>()) : std::nullopt});
  }
  return steps;
}

// Gives each test a fresh tree with a.md, b.md and sub in the workspace and x.md outside it, plus
// a state whose root is that workspace. The order of the members matters: ws_ is made from tree_,
// and context_ refers to state_ and app_, so each must come after what it uses.
class FileOps : public ::testing::Test {
 protected:
  void SetUp() override {
    **state_.root.lock() = ws_;
    tree_.file("ws/a.md", "a");
    tree_.file("ws/b.md", "b");
    tree_.folder("ws/sub");
    tree_.file("out/x.md", "outside");
  }

  std::string run(const std::string& name, const Json& args) { return outcome(lib::dispatch(name, args, context_)); }
  std::string in(const std::string& relative) const { return ws_ + "/" + relative; }
  // A path of the tree (whose folders hold no link) opened as the commands do.
  static ScopedEntry entry(const std::string& path) {
    auto opened = open_entry(path);
    // Throwing ends the test with the path and the reason, so callers can use the entry without
    // checking it.
    if (!opened) throw std::runtime_error(path + ": " + opened.error());
    return std::move(*opened);
  }
  void open_file(const std::string& path) { **state_.opened_file.lock() = path; }
  std::optional<NativePath> opened() { return **state_.opened_file.lock(); }

  TempTree tree_;
  const std::string ws_ = tree_.folder("ws");
  OvekState state_;
  FakeApp app_;
  lib::Context context_{state_, app_};
};

TEST_F(FileOps, CreateFileWantsADocumentNameBeforeAnythingElse) {
  **state_.root.lock() = std::nullopt;
  // The name is checked before the root and before the path: a relative "notes" without an
  // extension is answered "unsupported", although it also lacks a workspace and is not absolute.
  EXPECT_EQ(run("create_file", {{"path", in("notes")}}), "unsupported");
  EXPECT_EQ(run("create_file", {{"path", "notes"}}), "unsupported");
  EXPECT_EQ(run("create_file", {{"path", in("notes.md")}}), "noWorkspace");
  EXPECT_FALSE(exists(in("notes")));
  EXPECT_FALSE(exists(in("notes.md")));
}

TEST_F(FileOps, CreateMakesAnEmptyFileOrFolderOnlyWhereNothingIs) {
  tree_.link("ws/linked", in("sub"));
  tree_.link("ws/alias.md", in("a.md"));
  // Creating through this link would make a file outside the workspace. The answer has to be
  // "dangling", and the last line of the test checks that out/new.md did not appear.
  tree_.link("ws/gone.md", tree_.path("out/new.md"));
  const std::string no_such = "resolveFailed: No such file or directory (os error 2)";
  const struct {
    const char* command;
    std::string path;
    std::string expected;
    // The answer and the name on disk can differ. For caf\xE9.md the file keeps its raw byte,
    // while the answer carries the replacement character U+FFFD, as JSON text must be UTF-8. A
    // path through a linked folder is answered with the real folder: linked/through.md becomes
    // sub/through.md.
    std::string created;  // where the new entry should be, for a success
  } cases[] = {
      {"create_file", in("Notes.MD"), in("Notes.MD"), in("Notes.MD")},
      {"create_file", in("linked/through.md"), in("sub/through.md"), in("sub/through.md")},
      {"create_file", in("caf\xE9.md"), in("caf\xEF\xBF\xBD.md"), in("caf\xE9.md")},
      {"create_file", in("a.md"), "alreadyExists", ""},
      {"create_file", in("alias.md"), "alreadyExists", ""},
      {"create_file", in("gone.md"), "dangling", ""},
      {"create_file", in("missing/new.md"), no_such, ""},
      {"create_dir", in("new"), "null", in("new")},
      {"create_dir", in("sub/deeper"), "null", in("sub/deeper")},
      {"create_dir", in("a.md"), "alreadyExists", ""},
      {"create_dir", in("sub"), "alreadyExists", ""},
      {"create_dir", in("a/b"), no_such, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.command, {{"path", c.path}}), c.expected) << c.command << " " << c.path;
    // Refused cases name no created entry, so only their answer is checked here; the checks after
    // the loop cover what they must not have touched.
    if (c.created.empty()) continue;
    const bool is_file = std::string_view(c.command) == "create_file";
    EXPECT_TRUE(is_file ? S_ISREG(mode_of(c.created)) : S_ISDIR(mode_of(c.created))) << c.created;
    if (is_file) {
      EXPECT_EQ(read_all(c.created), "") << c.created;
    }
  }
  EXPECT_EQ(read_all(in("a.md")), "a");
  EXPECT_TRUE(S_ISREG(mode_of(in("a.md"))));
  // create_dir for a/b makes no missing parents, so the folder a must not exist either.
  EXPECT_FALSE(exists(in("a")));
  EXPECT_FALSE(exists(tree_.path("out/new.md")));
}

TEST_F(FileOps, RelativeAndOutsidePathsAreRefusedByAllFive) {
  const std::string outside = tree_.path("out/x.md");
  const std::string outside_new = tree_.path("out/new.md");
  const struct {
    const char* command;
    Json args;
    const char* expected;
  } cases[] = {
      {"create_file", {{"path", "ws/new.md"}}, "absoluteRequired"},
      {"create_file", {{"path", outside_new}}, "outside"},
      {"create_dir", {{"path", "ws/new"}}, "absoluteRequired"},
      {"create_dir", {{"path", tree_.path("out/new")}}, "outside"},
      {"move_entry", {{"from", "ws/a.md"}, {"to", in("c.md")}}, "absoluteRequired"},
      {"move_entry", {{"from", in("a.md")}, {"to", "c.md"}}, "absoluteRequired"},
      {"move_entry", {{"from", outside}, {"to", in("c.md")}}, "outside"},
      {"move_entry", {{"from", in("a.md")}, {"to", outside_new}}, "outside"},
      {"move_entry", {{"from", in("sub/../a.md")}, {"to", in("c.md")}}, "parentRef"},
      {"copy_entry", {{"from", "ws/a.md"}, {"to", in("c.md")}}, "absoluteRequired"},
      {"copy_entry", {{"from", in("a.md")}, {"to", "c.md"}}, "absoluteRequired"},
      {"copy_entry", {{"from", outside}, {"to", in("c.md")}}, "outside"},
      {"copy_entry", {{"from", in("a.md")}, {"to", outside_new}}, "outside"},
      {"delete_entry", {{"path", "ws/a.md"}}, "absoluteRequired"},
      {"delete_entry", {{"path", outside}}, "outside"},
  };
  // Each two-path command is tried with the bad path once as source and once as target, so a check
  // on just one of them would show here. The expectations below confirm that no refused call
  // changed the disk.
  for (const auto& c : cases) EXPECT_EQ(run(c.command, c.args), c.expected) << c.command << " " << c.args.dump();
  EXPECT_FALSE(exists(outside_new));
  EXPECT_FALSE(exists(in("c.md")));
  EXPECT_EQ(read_all(outside), "outside");
  EXPECT_EQ(read_all(in("a.md")), "a");
}

TEST_F(FileOps, WithoutAFolderOrWithAPoisonedOneNothingHappens) {
  const std::vector<std::pair<const char*, Json>> calls = {
      {"create_file", {{"path", in("new.md")}}},
      {"create_dir", {{"path", in("new")}}},
      {"move_entry", {{"from", in("a.md")}, {"to", in("c.md")}}},
      {"copy_entry", {{"from", in("a.md")}, {"to", in("c.md")}}},
      {"delete_entry", {{"path", in("a.md")}}},
  };
  **state_.root.lock() = std::nullopt;
  for (const auto& [name, args] : calls) EXPECT_EQ(run(name, args), "noWorkspace") << name;
  // The root is still empty when it is poisoned, so the second loop also shows that "lockPoisoned"
  // wins over "noWorkspace".
  poison(state_.root);
  for (const auto& [name, args] : calls) EXPECT_EQ(run(name, args), "lockPoisoned") << name;
  EXPECT_FALSE(exists(in("new.md")));
  EXPECT_FALSE(exists(in("new")));
  EXPECT_FALSE(exists(in("c.md")));
  EXPECT_EQ(read_all(in("a.md")), "a");
}

TEST_F(FileOps, MoveChecksTheTargetThenRenames) {
  tree_.file("ws/docs/x.md", "x");
  tree_.folder("ws/folder");
  tree_.file("ws/c.md", "c");
  // The cases run in order on one tree and build on each other. c.md has to be in place when b.md
  // is moved onto it, and is itself renamed only in the last case. The extension rule binds files
  // but not folders: a.md may not become a.exe, yet folder may become folder.exe.
  const struct {
    std::string from;
    std::string to;
    std::string expected;
  } cases[] = {
      {in("docs"), in("docs/inner"), "invalidTarget"},
      {in("docs"), in("docs"), "alreadyExists"},
      {in("a.md"), in("a.exe"), "unsupported"},
      {in("a.md"), in("noextension"), "unsupported"},
      {in("a.md"), in("a.png"), in("a.png")},
      {in("folder"), in("folder.exe"), in("folder.exe")},
      {in("b.md"), in("c.md"), "alreadyExists"},
      {in("b.md"), in("sub"), "alreadyExists"},
      {in("b.md"), in("sub/b.txt"), in("sub/b.txt")},
      {in("missing.md"), in("found.md"), "notFound"},
      {in("c.md"), in("caf\xE9.md"), in("caf\xEF\xBF\xBD.md")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run("move_entry", {{"from", c.from}, {"to", c.to}}), c.expected) << c.from << " -> " << c.to;
  }
  EXPECT_FALSE(exists(in("a.md")));
  EXPECT_EQ(read_all(in("a.png")), "a");
  EXPECT_TRUE(S_ISDIR(mode_of(in("folder.exe"))));
  EXPECT_EQ(read_all(in("sub/b.txt")), "b");
  EXPECT_EQ(read_all(in("caf\xE9.md")), "c");
  EXPECT_EQ(read_all(in("docs/x.md")), "x");
  EXPECT_FALSE(exists(in("docs/inner")));
  EXPECT_FALSE(exists(in("a.exe")));
}

TEST_F(FileOps, MoveCarriesTheOpenedFileAlong) {
  tree_.file("ws/docs/deep/x.md", "x");
  tree_.file("ws/docs-notes.md", "n");
  // The cases form a chain: docs becomes docs2, then docs3. In the first, docs-notes.md merely
  // starts with the same letters as docs and must stay as it is, so comparing plain string
  // prefixes would be wrong. In the second, docs2/deep/x.md lies inside the moved folder and
  // becomes docs3/deep/x.md.
  const struct {
    std::string opened;
    std::string from;
    std::string to;
    std::string opened_after;
  } cases[] = {
      {in("docs-notes.md"), in("docs"), in("docs2"), in("docs-notes.md")},
      {in("docs2/deep/x.md"), in("docs2"), in("docs3"), in("docs3/deep/x.md")},
      {in("a.md"), in("a.md"), in("sub/renamed.md"), in("sub/renamed.md")},
      {tree_.path("out/x.md"), in("b.md"), in("c.md"), tree_.path("out/x.md")},
  };
  for (const auto& c : cases) {
    open_file(c.opened);
    EXPECT_EQ(run("move_entry", {{"from", c.from}, {"to", c.to}}), c.to);
    EXPECT_EQ(opened(), c.opened_after) << c.from << " -> " << c.to;
  }
  EXPECT_EQ(read_all(in("docs3/deep/x.md")), "x");
}

TEST_F(FileOps, MoveHappensEvenWhenTheOpenedFileCannotBeUpdated) {
  poison(state_.opened_file);
  // The rename comes before the update of the opened file. This answer therefore does not mean
  // that nothing happened: a.md is already at c.md.
  EXPECT_EQ(run("move_entry", {{"from", in("a.md")}, {"to", in("c.md")}}), "lockPoisoned");
  EXPECT_EQ(read_all(in("c.md")), "a");
  EXPECT_FALSE(exists(in("a.md")));
}

// A file system that refuses the no-replace flag, as some network and user-space ones do.
int refuses_no_replace(int from_folder, const char* from, int to_folder, const char* to, unsigned int flags) {
  // Only calls with the flag fail, with EINVAL; a plain rename passes through to the system. This
  // makes rename_no_replace take its other way on any file system.
  if ((flags & RENAME_NOREPLACE) != 0) {
    errno = EINVAL;
    return -1;
  }
  return renameat2(from_folder, from, to_folder, to, flags);
}

TEST_F(FileOps, RenameNeverReplacesWhateverIsAtTheDestination) {
  // A check that follows links would find nothing at this name and let the move replace the link,
  // so it is tried as a destination next to a file and a folder.
  tree_.link("ws/dangling.md", in("nowhere.md"));
  using Step = std::function<Result<void>(const ScopedEntry&, const ScopedEntry&)>;
  const std::pair<const char*, Step> steps[] = {
      {"rename", [](const ScopedEntry& from, const ScopedEntry& to) { return rename_no_replace(from, to); }},
      {"rename without the flag",
       [](const ScopedEntry& from, const ScopedEntry& to) { return rename_no_replace(from, to, &refuses_no_replace); }},
      {"link", &move_by_link},
  };
  // Each way of moving is tried on each taken name with the same a.md. This works only because
  // every attempt must be refused and leave the source in place; the one successful move comes at
  // the end of the test.
  for (const auto& [label, step] : steps) {
    for (const char* taken : {"b.md", "sub", "dangling.md"}) {
      const auto answer = step(entry(in("a.md")), entry(in(taken)));
      EXPECT_EQ(answer ? "moved" : answer.error(), "alreadyExists") << label << " onto " << taken;
    }
    EXPECT_EQ(read_all(in("b.md")), "b");
    EXPECT_TRUE(S_ISLNK(mode_of(in("dangling.md"))));
    EXPECT_FALSE(exists(in("nowhere.md")));
    EXPECT_EQ(read_all(in("a.md")), "a");
  }
  // The destination's folder went away after it was opened.
  const ScopedEntry into_removed = entry(tree_.folder("ws/removed") + "/a.md");
  ASSERT_EQ(rmdir(in("removed").c_str()), 0);
  const auto renamed = rename_no_replace(entry(in("a.md")), into_removed);
  EXPECT_EQ(renamed ? "moved" : renamed.error(), "moveFailed: No such file or directory (os error 2)");
  const auto linked = move_by_link(entry(in("a.md")), entry(in("sub/a.md")));
  EXPECT_TRUE(linked) << linked.error();
  EXPECT_FALSE(exists(in("a.md")));
  EXPECT_EQ(read_all(in("sub/a.md")), "a");
}

TEST_F(FileOps, WhereTheNoReplaceFlagIsRefusedAFolderMovesOnceNothingIsAtTheDestination) {
  tree_.file("ws/docs/x.md", "x");
  tree_.folder("ws/empty");
  // A plain rename puts a folder in place of an empty folder without an error, so the first case
  // fails unless the destination is checked beforehand. The next folder cases build on each other:
  // docs goes to sub/docs and from there to docs2.
  const struct {
    const char* from;
    const char* to;
    const char* expected;
  } cases[] = {
      {"docs", "empty", "alreadyExists"},
      {"docs", "b.md", "alreadyExists"},
      {"docs", "sub/docs", "moved"},
      {"sub/docs", "docs2", "moved"},
      {"a.md", "c.md", "moved"},
  };
  for (const auto& c : cases) {
    const auto answer = rename_no_replace(entry(in(c.from)), entry(in(c.to)), &refuses_no_replace);
    EXPECT_EQ(answer ? "moved" : answer.error(), c.expected) << c.from << " -> " << c.to;
  }
  EXPECT_EQ(read_all(in("docs2/x.md")), "x");
  EXPECT_EQ(read_all(in("c.md")), "a");
  EXPECT_TRUE(listing_of(in("empty")).empty());
  EXPECT_EQ(read_all(in("b.md")), "b");
  EXPECT_FALSE(exists(in("docs")));
  EXPECT_FALSE(exists(in("sub/docs")));
}

TEST_F(FileOps, CopyOfAFolderTakesFilesAndFoldersButNoLinks) {
  const struct {
    const char* relative;
    const char* content;
    mode_t permissions;
  } files[] = {
      {"src/one.md", "1", 0666},
      {"src/nested/two.txt", "two", 0700},
      {"src/nested/read-only", "3", 0444},
      {"src/nested/empty.md", "", 0640},
  };
  // chmod sets the exact bits, whatever the umask left when the file was made. With a umask of
  // 022, a copy of the 0666 file that was merely created with that mode would end up as 0644 and
  // fail the comparison below.
  for (const auto& f : files) chmod(tree_.file(std::string("ws/") + f.relative, f.content).c_str(), f.permissions);
  tree_.folder("ws/src/nested/hollow");
  tree_.link("ws/src/link.md", in("a.md"));
  tree_.link("ws/src/nested/folder-link", in("sub"));
  tree_.link("ws/src/dangling.md", in("nowhere.md"));
  tree_.pipe("ws/src/nested/pipe");

  EXPECT_EQ(run("copy_entry", {{"from", in("src")}, {"to", in("sub/copy")}}), "null");
  for (const auto& f : files) {
    // Cuts off the leading "src", so "src/nested/two.txt" becomes "/nested/two.txt" and is looked
    // up under sub/copy.
    const std::string copy = in("sub/copy") + std::string(f.relative).substr(3);
    EXPECT_EQ(read_all(copy), f.content) << copy;
    // Compares the whole mode, so file type and permission bits are checked together. The 0444
    // file shows that a read-only source still gets its content copied.
    EXPECT_EQ(mode_of(copy), S_IFREG | f.permissions) << copy;
    EXPECT_EQ(read_all(in(f.relative)), f.content) << f.relative;
  }
  EXPECT_TRUE(S_ISDIR(mode_of(in("sub/copy/nested/hollow"))));
  // The pipe is not left out as links are; its name appears in the copy as a regular file.
  EXPECT_TRUE(S_ISREG(mode_of(in("sub/copy/nested/pipe"))));
  for (const char* link : {"sub/copy/link.md", "sub/copy/nested/folder-link", "sub/copy/dangling.md"}) {
    EXPECT_FALSE(exists(in(link))) << link;
  }
}

TEST_F(FileOps, CopyChecksTheTargetAndNeverOverwrites) {
  tree_.link("ws/alias.md", in("a.md"));
  tree_.file("ws/src/x.md", "x");
  const struct {
    std::string from;
    std::string to;
    std::string expected;
    std::string copy;  // a file the copy should have made with a's content
  } cases[] = {
      {in("a.md"), in("b.md"), "alreadyExists", ""},
      {in("a.md"), in("a.exe"), "unsupported", ""},
      {in("src"), in("src/again"), "invalidTarget", ""},
      {in("missing.md"), in("c.md"), "notFound", ""},
      {in("a.md"), in("sub/a.md"), "null", in("sub/a.md")},
      {in("alias.md"), in("from-alias.md"), "null", in("from-alias.md")},
      {in("src"), in("src.bak"), "null", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run("copy_entry", {{"from", c.from}, {"to", c.to}}), c.expected) << c.from << " -> " << c.to;
    if (!c.copy.empty()) {
      EXPECT_EQ(read_all(c.copy), "a") << c.copy;
    }
  }
  EXPECT_EQ(read_all(in("b.md")), "b");
  EXPECT_EQ(read_all(in("a.md")), "a");
  EXPECT_TRUE(S_ISREG(mode_of(in("from-alias.md"))));
  EXPECT_EQ(read_all(in("src.bak/x.md")), "x");
  EXPECT_FALSE(exists(in("src/again")));
}

TEST_F(FileOps, CopyStepsReportWhatStoppedThem) {
  const ScopedEntry into_removed = entry(tree_.folder("ws/removed") + "/a.md");
  ASSERT_EQ(rmdir(in("removed").c_str()), 0);
  // Calling copy_recursive directly goes past the checks of the command, which would answer
  // "notFound" or "alreadyExists" for the later two cases. Here the error comes from the file
  // system, and even so b.md is not overwritten.
  const auto into_file = copy_recursive(entry(in("a.md")), into_removed);
  EXPECT_EQ(into_file ? "copied" : into_file.error(), "copyFailed: No such file or directory (os error 2)");
  const auto missing = copy_recursive(entry(in("missing.md")), entry(in("c.md")));
  EXPECT_EQ(missing ? "copied" : missing.error(), "copyFailed: No such file or directory (os error 2)");
  const auto onto_existing = copy_recursive(entry(in("a.md")), entry(in("b.md")));
  EXPECT_EQ(onto_existing ? "copied" : onto_existing.error(), "copyFailed: File exists (os error 17)");
  EXPECT_EQ(read_all(in("b.md")), "b");
}

TEST_F(FileOps, DeleteRefusesTheFolderItselfAndWhatIsNotThere) {
  open_file(in("a.md"));
  EXPECT_EQ(run("delete_entry", {{"path", ws_}}), "invalidTarget");
  // "ws/." names the workspace folder too, so comparing the path text with the root would not be
  // enough to refuse it.
  EXPECT_EQ(run("delete_entry", {{"path", in(".")}}), "invalidTarget");
  EXPECT_EQ(run("delete_entry", {{"path", in("missing.md")}}), "notFound");
  // Here the parent folder is missing, so the path cannot be resolved at all. In the case before,
  // the parent exists and only the last name is missing.
  EXPECT_EQ(run("delete_entry", {{"path", in("missing/x.md")}}),
            "resolveFailed: No such file or directory (os error 2)");
  EXPECT_TRUE(S_ISDIR(mode_of(ws_)));
  EXPECT_EQ(opened(), in("a.md"));
}

TEST_F(FileOps, DeleteMovesToTheTrashAndForgetsTheOpenedFile) {
  tree_.file("ws/docs/deep/x.md", "x");
  tree_.file("ws/docs-notes.md", "n");
  tree_.file("ws/sub/inner/y.md", "y");
  const std::string home = tree_.folder("home");
  // Deletes that succeed run in a child whose XDG_DATA_HOME lies in the tree, so the trash of the
  // user running the tests is not touched. Deleting docs must leave docs-notes.md opened; deleting
  // that file itself then clears it.
  const auto first = run_in_child(
      ws_, in("docs-notes.md"), false, home,
      {call("delete_entry", {{"path", in("docs")}}), call("delete_entry", {{"path", in("docs-notes.md")}})});
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].answer, "null");
  EXPECT_EQ(first[0].opened, in("docs-notes.md"));
  EXPECT_EQ(first[1].answer, "null");
  EXPECT_EQ(first[1].opened, std::nullopt);
  // A new child starts with another opened file, this time two levels below the deleted folder,
  // and it must be forgotten too. It shares the trash with the first child.
  const auto second =
      run_in_child(ws_, in("sub/inner/y.md"), false, home, {call("delete_entry", {{"path", in("sub")}})});
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].answer, "null");
  EXPECT_EQ(second[0].opened, std::nullopt);

  const std::string trash = home + "/data/Trash";
  for (const char* name : {"docs", "docs-notes.md", "sub"}) {
    EXPECT_FALSE(exists(in(name))) << name;
    EXPECT_TRUE(exists(trash + "/files/" + name)) << name;
    EXPECT_TRUE(exists(trash + "/info/" + name + ".trashinfo")) << name;
  }
  EXPECT_EQ(read_all(trash + "/files/docs/deep/x.md"), "x");
  EXPECT_EQ(read_all(trash + "/files/sub/inner/y.md"), "y");
}

TEST_F(FileOps, FailuresOfTheFileSystemAreReportedWithItsWords) {
  const std::string home = tree_.folder("home");
  // The child may run as another user, who has to be able to create the trash folder in here.
  chmod(tree_.folder("home/data").c_str(), 0777);
  tree_.file("ws/locked/kept.md", "k");
  for (const char* name : {"a.md", "b.md", "c.md", "d.md"}) tree_.file(std::string("ws/private/") + name, name);
  chmod(tree_.file("ws/private/secret.md", "s").c_str(), 0);
  chmod(tree_.folder("ws/scratch").c_str(), 0777);
  // Done only after kept.md was made. Without write permission on the folder no name in it can be
  // added or removed, which stops the create, move, copy and delete cases alike, although kept.md
  // itself is not changed.
  chmod(in("locked").c_str(), 0555);
  // The dropped user must be able to pass through the top folder to reach anything in the tree.
  chmod(tree_.root().c_str(), 0755);

  const std::string denied = "Permission denied (os error 13)";
  const struct {
    Json call;
    std::string expected;
  } cases[] = {
      {call("create_file", {{"path", in("locked/new.md")}}), "createFailed: " + denied},
      {call("create_dir", {{"path", in("locked/new")}}), "createFailed: " + denied},
      {call("move_entry", {{"from", in("locked/kept.md")}, {"to", in("scratch/kept.md")}}), "moveFailed: " + denied},
      {call("copy_entry", {{"from", in("a.md")}, {"to", in("locked/a.md")}}), "copyFailed: " + denied},
      {call("copy_entry", {{"from", in("private")}, {"to", in("scratch/private")}}), "copyFailed: " + denied},
      {call("delete_entry", {{"path", in("locked/kept.md")}}),
       "deleteFailed: Unable to trash file " + in("locked/kept.md") + ": Permission denied"},
  };
  std::vector<Json> calls;
  for (const auto& c : cases) calls.push_back(c.call);
  // Root ignores permission bits, so these calls have to run as another user when the tests run as
  // root; otherwise they would succeed.
  const auto steps = run_in_child(ws_, std::nullopt, true, home, calls);
  // Must hold before the loop, which uses the same index for steps and cases.
  ASSERT_EQ(steps.size(), std::size(cases));
  for (std::size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(steps[i].answer, cases[i].expected) << cases[i].call.dump();
  EXPECT_FALSE(exists(in("locked/new.md")));
  EXPECT_FALSE(exists(in("locked/new")));
  EXPECT_FALSE(exists(in("locked/a.md")));
  EXPECT_EQ(read_all(in("locked/kept.md")), "k");
  EXPECT_FALSE(exists(in("scratch/kept.md")));
  // The copy went in listing order and kept what it had copied before the unreadable file.
  bool before_failure = true;
  // Walks the source in the order the copy took and turns the flag off for good at secret.md. If
  // the listing were b.md, secret.md, a.md, then b.md must have been copied, while secret.md and
  // a.md must be missing.
  for (const auto& name : listing_of(in("private"))) {
    before_failure = before_failure && name != "secret.md";
    EXPECT_EQ(exists(in("scratch/private/" + name)), before_failure) << name;
    if (before_failure) {
      EXPECT_EQ(read_all(in("scratch/private/" + name)), name);
    }
  }
}

}  // namespace
}  // namespace ovek
