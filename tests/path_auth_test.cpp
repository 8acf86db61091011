/*
 * Checks how paths are resolved and confined to a workspace folder or to one opened file.
 * authorize_path answers a resolved path or an error code; authorize_entry and open_entry also
 * hold the containing folder open, so later work does not depend on the path still meaning the
 * same. validate_document_write adds the rules for document names and folders. The fixture lays
 * out files and links inside and outside the workspace, and the tables rely on exactly that
 * layout.
 */
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "ovek/path_auth.h"
#include "temp_tree.h"
#include "util/path.h"

namespace ovek {
namespace {

using testing::TempTree;

TEST(ExtensionOf, FollowsTheLastDotOfTheLastName) {
  // A dot that starts the name does not begin an extension unless another dot follows: ".md" has
  // none, "..md" has "md". A trailing dot gives an empty extension, which differs from none. Only
  // ASCII letters are lowered, so the capital É stays as it is, and bytes that are not valid UTF-8
  // give no extension.
  const struct {
    const char* path;
    std::optional<std::string> extension;
  } cases[] = {
      {"/a/notes.md", "md"},     {"/a/Notes.MD", "md"},      {"/a/.md", std::nullopt},
      {"/a/.gitignore", std::nullopt}, {"/a/Makefile", std::nullopt}, {"/a/a.", ""},
      {"/a/..md", "md"},         {"/a/a.tar.md", "md"},      {"/a.b/c", std::nullopt},
      {"/a/x.\xC3\x89", "\xC3\x89"}, {"/a/x.m\xFF", std::nullopt}, {"/a/notes.md.bak", "bak"},
  };
  for (const auto& c : cases) EXPECT_EQ(extension_of(c.path), c.extension) << c.path;
  EXPECT_TRUE(is_document("/w/Notes.MD"));
  EXPECT_FALSE(is_document("/w/notes.md.bak"));
  EXPECT_TRUE(is_binary_document("/w/diagram.SVG"));
  EXPECT_FALSE(is_document("/w/a."));
}

TEST(PathIsWithin, ComparesWholeComponents) {
  EXPECT_TRUE(util::path_is_within("/a/b", "/a/b"));
  EXPECT_TRUE(util::path_is_within("/a/b/c", "/a/b"));
  // The text "/a/bc" starts with "/a/b", but the match must end at a component boundary.
  EXPECT_FALSE(util::path_is_within("/a/bc", "/a/b"));
  EXPECT_FALSE(util::path_is_within("/a", "/a/b"));
  EXPECT_TRUE(util::path_is_within("/x", "/"));
  EXPECT_EQ(util::rebase_path("/a/docs/x.md", "/a/docs", "/a/docs2"), "/a/docs2/x.md");
  EXPECT_EQ(util::rebase_path("/a/docs", "/a/docs", "/b"), "/b");
}

class Authorize : public ::testing::Test {
 protected:
  // The workspace is ws. Of its links, escape.md leads out of it, inner.md stays inside and
  // gone.md points at a file that is never created. ws2 shares the letters of ws without being
  // inside it, and single.md stands for a file opened without a workspace.
  void SetUp() override {
    ws_ = tree_.folder("ws");
    tree_.file("ws/a.md", "a");
    tree_.folder("ws/sub");
    tree_.file("outside/secret.md", "s");
    tree_.file("single.md", "x");
    tree_.link("ws/escape.md", tree_.path("outside/secret.md"));
    tree_.link("ws/inner.md", tree_.path("ws/a.md"));
    tree_.link("ws/gone.md", tree_.path("ws/removed.md"));
    tree_.link("linked-single.md", tree_.path("single.md"));
    tree_.file("ws2/a.md");
  }

  TempTree tree_;
  std::string ws_;
};

TEST_F(Authorize, AnswersTheFirstFailingCheck) {
  const std::optional<NativePath> root = ws_;
  const std::optional<NativePath> none;
  // The order of checks shows in the rows: a relative path is refused before the missing workspace
  // is noticed, and ".." is refused even where it would resolve inside. A new file is accepted if
  // its parent exists, while a missing parent is an error. The NUL row must fail instead of being
  // cut to "run.sh". With an opened file and no workspace, only that file is allowed, directly or
  // through a link to it.
  const struct {
    std::string path;
    std::optional<NativePath> root;
    std::optional<NativePath> opened;
    std::string expected;  // a resolved path, or an error code (prefix)
  } cases[] = {
      {"notes/a.md", none, none, "absoluteRequired"},
      {ws_ + "/sub/../a.md", root, none, "parentRef"},
      {ws_ + "/a.md", none, none, "noWorkspace"},
      {ws_, root, none, ws_},
      {ws_ + "/./a.md", root, none, ws_ + "/a.md"},
      {ws_ + "/new.md", root, none, ws_ + "/new.md"},
      {ws_ + "/missing/new.md", root, none, "resolveFailed: No such file or directory (os error 2)"},
      {ws_ + "/run.sh" + std::string("\0.md", 4), root, none, "resolveFailed: Invalid argument (os error 22)"},
      {tree_.path("ws2/a.md"), root, none, "outside"},
      {ws_ + "/escape.md", root, none, "outside"},
      {ws_ + "/inner.md", root, none, ws_ + "/a.md"},
      {ws_ + "/gone.md", root, none, "dangling"},
      {tree_.path("single.md"), none, tree_.path("single.md"), tree_.path("single.md")},
      {tree_.path("linked-single.md"), none, tree_.path("single.md"), tree_.path("single.md")},
      {tree_.path("other.md"), none, tree_.path("single.md"), "outside"},
  };
  for (const auto& c : cases) {
    const auto answer = authorize_path(c.path, c.root, c.opened);
    EXPECT_EQ(answer ? *answer : answer.error(), c.expected) << c.path;
  }
}

// dev and inode of what `fd` holds, or of `path`.
std::pair<dev_t, ino_t> identity(int fd) {
  // Device and inode together identify a folder whatever path led to it, which lets a held
  // descriptor be compared with a path.
  struct stat info {};
  fstat(fd, &info);
  return {info.st_dev, info.st_ino};
}
std::pair<dev_t, ino_t> identity(const std::string& path) {
  struct stat info {};
  // A link in the last place is not followed, so a folder replaced by a link would show the link's
  // own inode and not match.
  lstat(path.c_str(), &info);
  return {info.st_dev, info.st_ino};
}

TEST_F(Authorize, AnEntryIsHeldByTheFolderThatWasChecked) {
  const std::optional<NativePath> root = ws_;
  const auto through_link = authorize_entry(ws_ + "/inner.md", root, std::nullopt);
  ASSERT_TRUE(through_link) << through_link.error();
  // The entry describes the link's target, so later work by folder and name reaches a.md itself
  // and not the link.
  EXPECT_EQ(through_link->path, ws_ + "/a.md");
  EXPECT_EQ(through_link->name, "a.md");
  EXPECT_EQ(identity(through_link->folder.get()), identity(ws_));

  // The root has no parent to hold, so it is held as its own folder under the name ".".
  const auto top = open_entry("/");
  ASSERT_TRUE(top) << top.error();
  EXPECT_EQ(top->name, ".");
  EXPECT_EQ(identity(top->folder.get()), identity("/"));

  // The folder swapped for a link to another one between the check and the use.
  const auto resolved = authorize_path(ws_ + "/sub/new.md", root, std::nullopt);
  ASSERT_TRUE(resolved) << resolved.error();
  // The path was approved while sub was a real folder. After the swap the same text leads to the
  // outside folder, so open_entry must fail instead of following the link.
  ASSERT_EQ(rename((ws_ + "/sub").c_str(), (ws_ + "/sub-moved").c_str()), 0);
  tree_.link("ws/sub", tree_.path("outside"));
  const auto swapped = open_entry(*resolved);
  EXPECT_FALSE(swapped);
  EXPECT_TRUE(!swapped && swapped.error().starts_with("resolveFailed: ")) << (swapped ? swapped->path : swapped.error());
}

TEST_F(Authorize, DocumentWritesNeedADocumentThatIsNoFolder) {
  const std::optional<NativePath> root = ws_;
  // The folder row has no document extension either, yet answers "isDirectory", so that check
  // comes before the one on the name. Notes.MD does not exist and is still accepted, since a write
  // may create it; inner.md is answered with its target.
  const struct {
    std::string path;
    std::string expected;
  } cases[] = {
      {ws_ + "/img.png", "unsupported"},
      {ws_ + "/Notes.MD", ws_ + "/Notes.MD"},
      {ws_ + "/.md", "unsupported"},
      {ws_ + "/sub", "isDirectory"},
      {ws_ + "/inner.md", ws_ + "/a.md"},
      {ws_ + "/escape.md", "outside"},
  };
  for (const auto& c : cases) {
    const auto answer = validate_document_write(c.path, root, std::nullopt);
    EXPECT_EQ(answer ? answer->path : answer.error(), c.expected) << c.path;
  }
}

TEST(ResolveForCheck, NonExistingPathsResolveThroughTheirParent) {
  TempTree tree;
  tree.link("real", tree.folder("target"));
  // The file is missing but its folder is not, so the link in the folder part is resolved and the
  // name is added unchanged.
  EXPECT_EQ(*resolve_for_check(tree.path("real/new.md")), tree.path("target/new.md"));
  EXPECT_EQ(resolve_for_check("new.md").error(), "saveDirInvalid");
  // A path ending in ".." has no file name to keep.
  EXPECT_EQ(resolve_for_check(tree.path("x/..")).error(), "fileNameInvalid");
}

}  // namespace
}  // namespace ovek
