/*
 * Checks how build_tree turns a folder on disk into nested FileNode lists, and how the commands
 * set_root_dir and list_tree hand such lists to a caller. The BuildTree tests call the function
 * directly with a set of expanded absolute paths. The RootCommands tests go through lib::dispatch
 * with one shared state, so the root that set_root_dir stores is the one list_tree reads later.
 * The files come from a TempTree made for each test, and expected paths are built from its
 * resolved root.
 */
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "fake_app.h"
#include "lib/commands.h"
#include "ovek/tree.h"
#include "temp_tree.h"
#include "unprivileged.h"

namespace ovek {
namespace {

using lib::Json;
using testing::TempTree;

std::vector<std::string> names(const std::vector<FileNode>& nodes) {
  std::vector<std::string> result;
  for (const auto& node : nodes) result.push_back(node.name);
  return result;
}

// The pointer leads into nodes, so it is valid only while that vector lives unchanged. Null means
// that no node has the name; children are not searched.
const FileNode* find(const std::vector<FileNode>& nodes, const std::string& name) {
  for (const auto& node : nodes) {
    if (node.name == name) return &node;
  }
  return nullptr;
}

TEST(BuildTree, ListsFoldersFirstInUnicodeLowerCaseOrder) {
  TempTree tree;
  // The escaped name is UTF-8 for "Été.md". Its lower-case first letter is U+00E9, which sorts
  // after z (U+007A). Plain byte order would put Zeta before alpha; lower-casing reverses that.
  // A.md and a.md are equal in lower case, and the capital is expected first.
  for (const char* file : {"b.md", "A.md", "a.md", "\xC3\x89t\xC3\xA9.md", "z.md"}) tree.file(file);
  for (const char* folder : {"Zeta", "alpha"}) tree.folder(folder);
  const auto nodes = build_tree(tree.root(), false, {});
  ASSERT_TRUE(nodes) << nodes.error();
  EXPECT_EQ(names(*nodes), (std::vector<std::string>{"alpha", "Zeta", "A.md", "a.md", "b.md", "z.md",
                                                      "\xC3\x89t\xC3\xA9.md"}));
}

TEST(BuildTree, ListsOnlyWhatTheEditorOpens) {
  TempTree tree;
  // notes.MD and diagram.SVG show that extensions match in either case, while Dist beside dist
  // shows that skipped folder names match only in their exact case. The .keep file is there just
  // to make docs/empty exist.
  for (const char* file : {"notes.MD", "diagram.SVG", "data.json", "build.sh", "Makefile", "archive.zip",
                           ".hidden.md", ".github/workflow.yml", ".git/HEAD.md", "dist/a.md", "target/a.md",
                           "node_modules/a.md", "deep/node_modules/b.md", "Dist/kept.md", "docs/empty/.keep"}) {
    tree.file(file);
  }
  // The link and the pipe have names ending in .md, so only their kind can keep them out of the
  // list.
  tree.link("link.md", tree.path("notes.MD"));
  tree.link("linked-folder", tree.path("docs"));
  tree.pipe("pipe.md");
  // Expanding a skipped folder or a link to a folder lists nothing through it.
  ExpandedFolders expanded;
  for (const char* folder : {".github", ".git", "deep", "deep/node_modules", "dist", "docs", "docs/empty", "linked-folder"}) {
    expanded.insert(tree.path(folder));
  }

  const auto hidden_out = build_tree(tree.root(), false, expanded);
  ASSERT_TRUE(hidden_out) << hidden_out.error();
  EXPECT_EQ(names(*hidden_out), (std::vector<std::string>{"deep", "Dist", "docs", "data.json", "diagram.SVG",
                                                           "notes.MD"}));
  // deep is expanded, so its list is empty because node_modules is skipped and not because the
  // folder is collapsed.
  EXPECT_TRUE(find(*hidden_out, "deep")->children.empty());
  // docs/empty is expanded too and holds nothing that can be shown, yet it keeps its node: folders
  // are not dropped for being empty.
  const FileNode* docs = find(*hidden_out, "docs");
  ASSERT_EQ(docs->children.size(), 1u);
  EXPECT_EQ(docs->children[0].name, "empty");
  EXPECT_TRUE(docs->children[0].is_dir);
  EXPECT_TRUE(docs->children[0].children.empty());

  // Showing hidden entries adds .github and .hidden.md, but .git stays out along with dist, target
  // and node_modules.
  const auto hidden_in = build_tree(tree.root(), true, expanded);
  ASSERT_TRUE(hidden_in);
  EXPECT_EQ(names(*hidden_in), (std::vector<std::string>{".github", "deep", "Dist", "docs", ".hidden.md",
                                                          "data.json", "diagram.SVG", "notes.MD"}));
  EXPECT_EQ(names(find(*hidden_in, ".github")->children), std::vector<std::string>{"workflow.yml"});
}

TEST(BuildTree, NamesThatAreNotUtf8BecomeReplacementCharacters) {
  TempTree tree;
  // The lone byte E9 is not valid UTF-8, so it is replaced by U+FFFD, which is EF BF BD in UTF-8.
  // The same happens in path, so that path no longer spells the name on disk.
  tree.file("caf\xE9.md");
  const auto nodes = build_tree(tree.root(), false, {});
  ASSERT_TRUE(nodes);
  ASSERT_EQ(nodes->size(), 1u);
  EXPECT_EQ((*nodes)[0].name, "caf\xEF\xBF\xBD.md");
  EXPECT_EQ((*nodes)[0].path, tree.root() + "/caf\xEF\xBF\xBD.md");
  // Parsing the text again proves that it is valid JSON, since the parser throws on broken UTF-8.
  EXPECT_EQ(Json::parse(to_json_text(*nodes))[0]["name"], "caf\xEF\xBF\xBD.md");
}

TEST(BuildTree, AnUnreadableSubFolderShowsEmptyWhileTheRestOpens) {
  TempTree tree;
  // mkdtemp creates the folder with mode 0700, which would shut the child out of the whole tree.
  chmod(tree.root().c_str(), 0755);
  tree.file("open/a.md");
  tree.file("closed/b.md");
  tree.file("open/deeper/closed/c.md");
  tree.file("top.md");
  // Set explicitly so that the result does not depend on the umask.
  for (const char* folder : {"open", "open/deeper"}) chmod(tree.path(folder).c_str(), 0755);
  // Mode 0700 leaves these to their owner alone, so a child that has given up root sees them in
  // their parents but cannot read them.
  for (const char* folder : {"closed", "open/deeper/closed"}) chmod(tree.path(folder).c_str(), 0700);
  ExpandedFolders expanded;
  for (const char* folder : {"open", "closed", "open/deeper", "open/deeper/closed"}) expanded.insert(tree.path(folder));
  // Only a string crosses back from the child process, so the tree is turned into JSON text there,
  // and an error comes back as its own text.
  const std::string answer = testing::unprivileged([&] {
    const auto nodes = build_tree(tree.root(), false, expanded);
    return nodes ? to_json_text(*nodes) : nodes.error();
  });
  const auto node = [&](const std::string& relative, bool is_dir, Json children) {
    return Json{{"name", std::filesystem::path(relative).filename()}, {"path", tree.path(relative)}, {"isDir", is_dir},
                {"children", std::move(children)}};
  };
  // Compared as text, so the order of fields and nodes counts as well as the values. Both closed
  // folders keep their nodes with empty children, and their siblings are still listed.
  const Json expected = {
      node("closed", true, Json::array()),
      node("open", true,
           {node("open/deeper", true, {node("open/deeper/closed", true, Json::array())}),
            node("open/a.md", false, Json::array())}),
      node("top.md", false, Json::array()),
  };
  EXPECT_EQ(answer, expected.dump());

  // Now the starting folder itself is unreadable. That fails the whole call with the system error,
  // since an empty tree would look like an empty folder.
  chmod(tree.root().c_str(), 0700);
  const std::string root_answer = testing::unprivileged([&] {
    const auto nodes = build_tree(tree.root(), false, expanded);
    return nodes ? to_json_text(*nodes) : nodes.error();
  });
  EXPECT_EQ(root_answer, "folderReadFailed: Permission denied (os error 13)");
}

// Children are listed for the folders named, and only below open parents: a
// collapsed folder hides what is open inside it.
TEST(BuildTree, ListsTheChildrenOfExpandedFoldersOnly) {
  TempTree tree;
  for (const char* file : {"a/b/c.md", "a/d.md", "e/f.md", "top.md"}) tree.file(file);
  // In the last case "a/" has a trailing slash, "E" differs in case, "top.md" is a file and
  // "missing" does not exist. None of them opens a folder and none is an error: an entry counts
  // only when it is exactly the path of a listed folder.
  const struct {
    std::vector<std::string> expanded;
    std::string listing;
  } cases[] = {
      {{}, "a[] e[] top.md"},
      {{"a"}, "a[b[] d.md] e[] top.md"},
      {{"a/b"}, "a[] e[] top.md"},
      {{"a", "a/b", "e"}, "a[b[c.md] d.md] e[f.md] top.md"},
      {{"a/", "E", "top.md", "missing"}, "a[] e[] top.md"},
  };
  // A lambda cannot name itself, so it receives itself as self to recurse. Folders get brackets
  // even without children, which tells a collapsed folder from a file: with only a expanded, the
  // result is "a[b[] d.md] e[] top.md".
  const auto render = [](const auto& self, const std::vector<FileNode>& nodes) -> std::string {
    std::string out;
    for (const auto& node : nodes) {
      if (!out.empty()) out += ' ';
      out += node.name;
      if (node.is_dir) out += "[" + self(self, node.children) + "]";
    }
    return out;
  };
  for (const auto& c : cases) {
    ExpandedFolders expanded;
    for (const auto& folder : c.expanded) expanded.insert(tree.path(folder));
    const auto nodes = build_tree(tree.root(), false, expanded);
    ASSERT_TRUE(nodes) << nodes.error();
    EXPECT_EQ(render(render, *nodes), c.listing) << ::testing::PrintToString(c.expanded);
  }
}

// Runs commands against one state per test, so what one command stores is there for the next.
// context_ is declared last because it is built from state_ and app_, and members are initialised
// in the order of declaration.
class RootCommands : public ::testing::Test {
 protected:
  // Folds the possible outcomes into one Json value that a test can compare directly. An unknown
  // command gives "not handled", a rejection gives its text after "error: ", ready-made JSON text
  // is parsed, and a Json value is returned as it is.
  Json call(std::string_view name, const Json& args) {
    const auto answer = lib::dispatch(name, args, context_);
    if (!answer) return "not handled";
    if (const auto* rejection = std::get_if<lib::Rejection>(&*answer)) return "error: " + rejection->text;
    if (const auto* text = std::get_if<lib::JsonText>(&*answer)) return Json::parse(text->text);
    return std::get<Json>(*answer);
  }

  TempTree tree_;
  OvekState state_;
  testing::FakeApp app_;
  lib::Context context_{state_, app_};
};

TEST_F(RootCommands, SetRootDirAnswersTheOpenedFolderInFieldOrderWithItsTopLevel) {
  const std::string ws = tree_.folder("ws");
  // build.sh must be missing from the answer, and docs/a.md must not show below docs, because only
  // the top level is listed.
  for (const char* file : {"README.md", "logo.png", "build.sh", "docs/a.md"}) tree_.file(std::string("ws/") + file);
  **state_.opened_file.lock() = "/somewhere/else.md";

  // Calls dispatch without the call helper, since parsing the answer would hide the exact text
  // that is compared here.
  const auto answer = lib::dispatch("set_root_dir", {{"path", ws}, {"showHidden", false}}, context_);
  ASSERT_TRUE(answer && std::holds_alternative<lib::JsonText>(*answer));
  EXPECT_EQ(std::get<lib::JsonText>(*answer).text,
            R"({"root":")" + ws + R"(","tree":[{"name":"docs","path":")" + ws +
                R"(/docs","isDir":true,"children":[]},{"name":"logo.png","path":")" + ws +
                R"(/logo.png","isDir":false,"children":[]},{"name":"README.md","path":")" + ws +
                R"(/README.md","isDir":false,"children":[]}]})");
  EXPECT_EQ(**state_.root.lock(), ws);
  EXPECT_FALSE(**state_.opened_file.lock()) << "opening a folder closes the single file";
}

TEST_F(RootCommands, SetRootDirChecksInOrderAndKeepsTheStateOnFailure) {
  tree_.file("file.md");
  tree_.folder("real");
  tree_.link("via-link", tree_.path("real"));
  **state_.root.lock() = "/previous";
  // real/../real does lead to an existing folder, so only a check made before the path is resolved
  // can refuse it. The stored root is looked at after each failure, because a refused path must
  // not replace it.
  const struct {
    std::string path;
    std::string expected;
  } failures[] = {
      {"relative", "error: absoluteRequired"},
      {tree_.path("real/../real"), "error: parentRef"},
      {tree_.path("missing"), "error: resolveFailed: No such file or directory (os error 2)"},
      {tree_.path("file.md"), "error: notAFolder"},
  };
  for (const auto& c : failures) {
    EXPECT_EQ(call("set_root_dir", {{"path", c.path}, {"showHidden", false}}), c.expected) << c.path;
    EXPECT_EQ(**state_.root.lock(), "/previous");
  }
  // The link is accepted, but the root answered is the folder it leads to.
  EXPECT_EQ(call("set_root_dir", {{"path", tree_.path("via-link")}, {"showHidden", false}})["root"],
            tree_.path("real"));
}

TEST_F(RootCommands, ListTreeNeedsAnOpenFolder) {
  const Json none = {{"showHidden", false}, {"expanded", Json::array()}};
  EXPECT_EQ(call("list_tree", none), "error: noWorkspace");
  **state_.opened_file.lock() = tree_.file("single.md");
  // An opened single file does not stand in for an open folder.
  EXPECT_EQ(call("list_tree", none), "error: noWorkspace");

  call("set_root_dir", {{"path", tree_.root()}, {"showHidden", false}});
  EXPECT_EQ(call("list_tree", none).size(), 1u);
  tree_.file("later.md");
  EXPECT_EQ(call("list_tree", none).size(), 2u) << "lists the file system anew";
  // Finding the text at position 0 means that the answer begins with it; what follows the
  // argument's name is left open.
  EXPECT_EQ(call("set_root_dir", {{"path", tree_.root()}}).get<std::string>().find("error: invalid argument `showHidden`"), 0u);
  EXPECT_EQ(call("list_tree", {{"showHidden", false}}).get<std::string>().find("error: invalid argument `expanded`"), 0u);
}

TEST_F(RootCommands, ListTreeListsTheExpandedFoldersAnew) {
  tree_.file("docs/a.md");
  call("set_root_dir", {{"path", tree_.root()}, {"showHidden", false}});
  const Json args = {{"showHidden", false}, {"expanded", {tree_.path("docs")}}};
  EXPECT_EQ(call("list_tree", args)[0]["children"].size(), 1u);
  tree_.file("docs/b.md");
  // The same arguments now show the new file in second place, after a.md, so the children are read
  // from disk on each call.
  EXPECT_EQ(call("list_tree", args)[0]["children"][1]["path"], tree_.path("docs/b.md"));
}

TEST_F(RootCommands, APoisonedRootLockAnswersLockPoisonedEveryTime) {
  // The guard is still held when the exception is thrown, which poisons the slot for the rest of
  // the test.
  try {
    auto guard = state_.root.lock();
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(call("list_tree", {{"showHidden", false}, {"expanded", Json::array()}}), "error: lockPoisoned");
    // Opening a valid folder does not bring the slot back, although the command would replace its
    // value.
    EXPECT_EQ(call("set_root_dir", {{"path", tree_.root()}, {"showHidden", false}}), "error: lockPoisoned");
  }
  // A command that answers without the root goes on working.
  EXPECT_EQ(call("take_pending_open_paths", Json::object()), Json::array());
}

}  // namespace
}  // namespace ovek
