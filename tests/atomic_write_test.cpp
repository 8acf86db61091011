/*
 * Checks write_file_atomically against real files in a fresh TempTree: the content, mode, owner
 * and links a write leaves, the status or errno it answers, and what else is in the folder
 * afterwards. Each test writes, then reads the tree back through the small helpers below. Folder
 * listings are compared by exact name, because a temp file left behind would show up there. One
 * test uses WriteHooks to step in after the temp file is written and before the rename, and forces
 * a failure at that point.
 */
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "temp_tree.h"
#include "util/atomic_write.h"

namespace ovek::util {
namespace {

using ovek::testing::read_all;
using ovek::testing::TempTree;

// The iterator also yields names that start with a dot, so a leftover temp file cannot hide from
// an exact comparison. It does not descend into subfolders, and a missing folder throws.
std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// Uses lstat, so a symbolic link is described itself, not its target; the link test depends on
// this. On failure the zeroed struct is returned and the test goes on, already marked failed.
struct stat stat_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info;
}

std::string attribute_of(const std::string& path, const char* name) {
  char value[64];
  const ssize_t length = getxattr(path.c_str(), name, value, sizeof value);
  return length < 0 ? "<none>" : std::string(value, static_cast<std::size_t>(length));
}

// The expected mode is the one asked with the umask's bits cleared: 0666 under umask 027 gives
// 0640, while 0600 under 022 loses nothing.
TEST(WriteFileAtomically, ANewFileGetsTheModeAskedLessTheUmask) {
  const struct {
    mode_t umask;
    mode_t asked;
    mode_t mode;
  } cases[] = {{022, 0666, 0644}, {027, 0666, 0640}, {002, 0666, 0664}, {0, 0600, 0600}, {022, 0600, 0600}};
  for (const auto& c : cases) {
    TempTree tree;
    const mode_t previous = umask(c.umask);
    const auto written = write_file_atomically(tree.path("new.md"), "x", {}, c.asked);
    // The umask belongs to the whole process, so it is put back before the first assertion that
    // could leave the test early.
    umask(previous);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(stat_of(tree.path("new.md")).st_mode & 07777, c.mode) << std::oct << c.umask << " " << c.asked;
    EXPECT_EQ(read_all(tree.path("new.md")), "x");
    EXPECT_EQ(names_in(tree.root()), std::set<std::string>{"new.md"});
  }
}

TEST(WriteFileAtomically, AnExistingFileKeepsModeOwnerAndAttributes) {
  for (const mode_t mode : {0600, 0640, 0755}) {
    TempTree tree;
    const std::string doc = tree.file("doc.md", "old content");
    ASSERT_EQ(chmod(doc.c_str(), mode), 0);
    // Only root may give a file away. For other users the owner checks below compare their own
    // ids.
    if (geteuid() == 0) {
      ASSERT_EQ(chown(doc.c_str(), 65534, 65534), 0);
    }
    setxattr(doc.c_str(), "user.ovek.tag", "kept", 4, 0);
    const struct stat before = stat_of(doc);
    const std::string tag = attribute_of(doc, "user.ovek.tag");

    const auto written = write_file_atomically(doc, "new");
    ASSERT_TRUE(written) << written.error();
    const struct stat after = stat_of(doc);
    EXPECT_EQ(read_all(doc), "new");
    // The old file still exists while its replacement is made, so a replaced file must have
    // another inode number.
    EXPECT_NE(after.st_ino, before.st_ino) << "the file was not replaced";
    EXPECT_EQ(after.st_mode & 07777, mode) << std::oct << mode;
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(attribute_of(doc, "user.ovek.tag"), tag);
    EXPECT_EQ(names_in(tree.root()), std::set<std::string>{"doc.md"});
  }
}

// The link has to survive as a link with its relative text unchanged, so the replacement must
// happen in real/, not in links/. Both folders are checked for leftovers.
TEST(WriteFileAtomically, ALinkIsWrittenAtItsTarget) {
  TempTree tree;
  const std::string target = tree.file("real/doc.md", "old");
  const std::string link = tree.link("links/doc.md", "../real/doc.md");

  ASSERT_TRUE(write_file_atomically(link, "new"));
  EXPECT_TRUE(S_ISLNK(stat_of(link).st_mode));
  EXPECT_EQ(std::filesystem::read_symlink(link), "../real/doc.md");
  EXPECT_EQ(read_all(target), "new");
  EXPECT_EQ(names_in(tree.path("links")), std::set<std::string>{"doc.md"});
  EXPECT_EQ(names_in(tree.path("real")), std::set<std::string>{"doc.md"});
}

// A rename would give a.md a new inode and leave b.md with the old text. One shared inode and a
// link count of 2 show that the content was written into the existing file.
TEST(WriteFileAtomically, HardLinkedNamesStayOneFile) {
  TempTree tree;
  const std::string first = tree.file("a.md", "old");
  const std::string second = tree.path("b.md");
  ASSERT_EQ(link(first.c_str(), second.c_str()), 0);

  ASSERT_TRUE(write_file_atomically(first, "new"));
  EXPECT_EQ(read_all(second), "new");
  EXPECT_EQ(stat_of(first).st_ino, stat_of(second).st_ino);
  EXPECT_EQ(stat_of(first).st_nlink, 2u);
  EXPECT_EQ(names_in(tree.root()), (std::set<std::string>{"a.md", "b.md"}));
}

// Saves compare this status with the file's later one to tell their own writes from others'.
TEST(WriteFileAtomically, AnswersTheStatusOfTheFileItLeavesBehind) {
  TempTree tree;
  const std::string replaced = tree.file("replaced.md", "old");
  const std::string linked = tree.file("linked.md", "old");
  ASSERT_EQ(link(linked.c_str(), tree.path("other-name.md").c_str()), 0);
  // Three routes to a finished file: one that did not exist, one that is replaced, and one with a
  // second hard link.
  for (const std::string& path : {tree.path("new.md"), replaced, linked}) {
    const auto written = write_file_atomically(path, "new, longer content");
    ASSERT_TRUE(written) << path << ": " << written.error();
    const struct stat after = stat_of(path);
    EXPECT_EQ(written->st_ino, after.st_ino) << path;
    // The new text is 19 bytes and the old one 3, so a status taken before the write would not
    // pass.
    EXPECT_EQ(written->st_size, 19) << path;
    EXPECT_EQ(written->st_mtim.tv_sec, after.st_mtim.tv_sec) << path;
    EXPECT_EQ(written->st_mtim.tv_nsec, after.st_mtim.tv_nsec) << path;
  }
}

TEST(WriteFileAtomically, AFailureAfterTheTempFileExistsLeavesTheTargetAlone) {
  for (const bool existing : {true, false}) {
    TempTree tree;
    const std::string doc = existing ? tree.file("doc.md", "old") : tree.path("doc.md");
    std::string temp_seen;
    WriteHooks hooks;
    // The hook gets the temp file's bare name, relative to the target's folder. The errno it
    // returns makes the write fail there, and that same number must come back to the caller.
    hooks.before_rename = [&](const std::string& temp) {
      temp_seen = temp;
      EXPECT_EQ(read_all(tree.path(temp)), "new content");
      // A new file's name does not show before it holds every byte.
      const std::set<std::string> names = existing ? std::set<std::string>{"doc.md", temp} : std::set<std::string>{temp};
      EXPECT_EQ(names_in(tree.root()), names);
      return EIO;
    };

    const auto written = write_file_atomically(doc, "new content", hooks);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), EIO);
    EXPECT_TRUE(temp_seen.starts_with(".doc.md.ovek-")) << temp_seen;
    if (existing) {
      EXPECT_EQ(read_all(doc), "old");
      EXPECT_EQ(names_in(tree.root()), std::set<std::string>{"doc.md"});
    } else {
      EXPECT_TRUE(names_in(tree.root()).empty());
    }
  }
}

TEST(WriteFileAtomically, ANameAtTheLengthLimitStillGetsATempFile) {
  TempTree tree;
  // The name is exactly NAME_MAX bytes long. Putting a dot before it and a suffix after it, as the
  // temp name for doc.md does, would exceed the limit, so the temp name cannot hold it whole.
  const std::string name = std::string(NAME_MAX - 3, 'n') + ".md";
  const std::string doc = tree.file(name, "old");
  ASSERT_TRUE(write_file_atomically(doc, "new"));
  EXPECT_EQ(read_all(doc), "new");
  EXPECT_EQ(names_in(tree.root()), std::set<std::string>{name});
}

// A link to a missing file gives ENOENT instead of creating its target, and a missing parent
// folder is not created either.
TEST(WriteFileAtomically, FailsWithTheErrorNumberAndLeavesNoTempFile) {
  TempTree tree;
  tree.folder("folder.md");
  tree.link("gone.md", tree.path("removed.md"));
  const struct {
    std::string path;
    int error;
  } cases[] = {
      {tree.path("missing/doc.md"), ENOENT},
      {tree.path("gone.md"), ENOENT},
      {tree.path("folder.md"), EISDIR},
  };
  for (const auto& c : cases) {
    const auto written = write_file_atomically(c.path, "x");
    ASSERT_FALSE(written) << c.path;
    EXPECT_EQ(written.error(), c.error) << c.path;
  }
  EXPECT_EQ(names_in(tree.root()), (std::set<std::string>{"folder.md", "gone.md"}));
  EXPECT_TRUE(names_in(tree.path("folder.md")).empty());
}

}  // namespace
}  // namespace ovek::util
