/*
 * Runs the document commands through lib::dispatch() on a real temporary file tree and compares
 * each answer after outcome() has flattened it to text. Two slots of the shared state, the root
 * folder and the opened file, decide which paths are in scope. Commands such as open_file change
 * these slots, so loops that open files call reset_to_folder_mode() before the next round. Many
 * tests then look at the slots and the disk again, since a refused command must leave both as they
 * were. Permission tests run the command through unprivileged(), because root is not held back by
 * mode bits.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_app.h"
#include "lib/commands.h"
#include "ovek/documents.h"
#include "temp_tree.h"
#include "unprivileged.h"

namespace ovek {
namespace {

using lib::Json;
using testing::read_all;
using testing::TempTree;
using testing::unprivileged;

// The UTF-8 form of U+FFFD, the replacement character, which stands in for a byte that is not
// valid UTF-8.
const std::string kFffd = "\xEF\xBF\xBD";
const std::string kPermissionDenied = "Permission denied (os error 13)";

// The inode key marks a bare version; read_file and open_file carry theirs one level down, under
// "version".
bool is_version(const Json& json) { return json.is_object() && json.contains("inode"); }

// Versions differ from run to run: an answer shows each as the word version.
std::string outcome(const lib::Answer& answer) {
  // The forms stay distinct: a rejection is bare text, bytes start with "raw ", and a JSON string
  // keeps the quotes that dump() gives it. A path answered as a value thus cannot pass for an
  // error.
  if (const auto* rejection = std::get_if<lib::Rejection>(&answer)) return rejection->text;
  if (const auto* raw = std::get_if<lib::RawBytes>(&answer)) return "raw " + raw->data;
  Json json = std::get<Json>(answer);
  if (is_version(json)) return "version";
  if (json.is_object() && json.contains("version") && is_version(json["version"])) json["version"] = "version";
  return json.dump();
}

// The text as dump() prints it, with quotes and escapes, to match a JSON string answer from
// outcome().
std::string quoted(const std::string& text) { return Json(text).dump(); }

// read_file's answer as outcome() shows it.
std::string text_answer(const std::string& text) { return Json{{"content", text}, {"version", "version"}}.dump(); }

// The guard is destroyed while the exception unwinds, and that marks the slot as poisoned. The
// exception has done its work by then and is swallowed here.
void poison(Slot<std::optional<NativePath>>& slot) {
  try {
    auto guard = slot.lock();
    throw std::runtime_error("failed half-way");
  } catch (const std::runtime_error&) {
  }
}

// Each test gets a fresh tree and state, and starts in folder mode with ws as the root and no
// opened file. The tree mixes plain documents with things that merely have a document's name: a
// folder, a pipe, a link that leaves the root and a link to a file that does not exist.
class Documents : public ::testing::Test {
 protected:
  void SetUp() override {
    ws_ = tree_.folder("ws");
    tree_.file("ws/a.md", "# A\n");
    tree_.file("ws/b.md", "# B\n");
    // The length is given because the bytes contain a NUL; without it the string would end after
    // eight bytes and lose the final 0xFF.
    tree_.file("ws/a.png", std::string("\x89PNG\r\n\x1A\n\0\xFF", 10));
    tree_.folder("ws/sub.md");
    tree_.pipe("ws/pipe.md");
    tree_.file("single.md", "single");
    tree_.file("outside/secret.md", "s");
    tree_.link("ws/escape.md", tree_.path("outside/secret.md"));
    tree_.link("ws/gone.md", tree_.path("ws/removed.md"));
    **state_.root.lock() = ws_;
  }

  // The result is plain text for all outcomes, so one table can mix successes and refusals.
  std::string call(std::string_view name, const Json& args = Json::object()) {
    const auto answer = lib::dispatch(name, args, context_);
    return answer ? outcome(*answer) : "not handled";
  }
  // The version a command answers for `path`, as the interface would keep it.
  Json version_from(std::string_view source, const std::string& path) {
    // write_file has to write in order to answer a version. It writes "mine", the same text the
    // conflict test puts in the file beforehand.
    const Json args = source == "write_file" ? Json{{"path", path}, {"content", "mine"}} : Json{{"path", path}};
    const auto answer = lib::dispatch(source, args, context_);
    if (!answer || !std::holds_alternative<Json>(*answer)) return nullptr;
    const Json& json = std::get<Json>(*answer);
    // open_file and read_file nest the version in their answer, while write_file and file_version
    // answer the version itself.
    return json.contains("version") ? json["version"] : json;
  }
  // Returns a copy, so the lock is released before the test runs its next command.
  std::optional<NativePath> root() { return **state_.root.lock(); }
  std::optional<NativePath> opened() { return **state_.opened_file.lock(); }
  // Undoes a successful open, which empties the root and sets the opened file. Without this, the
  // other files of ws would be out of scope in the next round.
  void reset_to_folder_mode() {
    **state_.root.lock() = ws_;
    **state_.opened_file.lock() = std::nullopt;
  }

  TempTree tree_;
  std::string ws_;
  OvekState state_;
  testing::FakeApp app_;
  lib::Context context_{state_, app_};
};

// The same path can get different answers: a folder is "notFound" to open_file but "isDirectory"
// to read_file. A missing file makes open_file fail while resolving the path, whereas file_version
// answers null, even when a parent is missing or is a plain file, so a deleted file counts as an
// answer and not as an error.
TEST_F(Documents, RefusesWhatIsNotADocumentItMayRead) {
  const std::string missing = "resolveFailed: No such file or directory (os error 2)";
  const struct {
    const char* command;
    std::string path;
    std::string expected;
  } cases[] = {
      {"open_file", tree_.path("missing.md"), missing},
      {"open_file", ws_, "notFound"},
      {"open_file", ws_ + "/sub.md", "notFound"},
      {"open_file", ws_ + "/pipe.md", "notFound"},
      {"open_file", ws_ + "/a.png", "unsupported"},
      {"open_file", "ws/a.md", "absoluteRequired"},
      {"open_file", ws_ + "/sub.md/../a.md", "parentRef"},
      {"open_file_binary", tree_.path("missing.png"), missing},
      {"open_file_binary", ws_, "notFound"},
      {"open_file_binary", ws_ + "/a.md", "unsupported"},
      {"read_file", ws_ + "/missing.md", "notFound"},
      {"read_file", ws_, "isDirectory"},
      {"read_file", ws_ + "/sub.md", "isDirectory"},
      {"read_file", ws_ + "/pipe.md", "notFound"},
      {"read_file", ws_ + "/a.png", "unsupported"},
      {"read_file", ws_ + "/escape.md", "outside"},
      {"read_file", ws_ + "/gone.md", "dangling"},
      {"read_file", tree_.path("single.md"), "outside"},
      {"read_file_binary", ws_ + "/missing.png", "notFound"},
      {"read_file_binary", ws_ + "/sub.md", "isDirectory"},
      {"read_file_binary", ws_ + "/pipe.md", "notFound"},
      {"read_file_binary", ws_ + "/a.md", "unsupported"},
      {"read_file_binary", tree_.path("outside/secret.md"), "outside"},
      {"file_version", ws_ + "/missing.md", "null"},
      {"file_version", ws_ + "/missing/in/gone.md", "null"},
      {"file_version", ws_ + "/a.md/below.md", "null"},
      {"file_version", ws_, "isDirectory"},
      {"file_version", ws_ + "/sub.md", "isDirectory"},
      {"file_version", ws_ + "/pipe.md", "notFound"},
      {"file_version", ws_ + "/a.png", "unsupported"},
      {"file_version", ws_ + "/escape.md", "outside"},
      {"file_version", ws_ + "/gone.md", "dangling"},
      {"file_version", tree_.path("single.md"), "outside"},
      {"file_version", "ws/a.md", "absoluteRequired"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.command, {{"path", c.path}}), c.expected) << c.command << " " << c.path;
  // The table includes failed opens, and none of them may have left folder mode or set the opened
  // file.
  EXPECT_EQ(root(), ws_);
  EXPECT_EQ(opened(), std::nullopt);
}

TEST_F(Documents, OpenFileAnswersTheCanonicalPathAndContentAndLeavesFolderMode) {
  // The link target and the requested path both contain "./", so the expected answer can come only
  // from resolving the whole path.
  tree_.link("alias.md", "ws/./a.md");
  const Json expected = {{"path", ws_ + "/a.md"}, {"content", "# A\n"}, {"version", "version"}};
  EXPECT_EQ(call("open_file", {{"path", tree_.path("./alias.md")}}), expected.dump());
  // Opening one file replaces the folder as the scope. That is why b.md, next to the opened a.md,
  // is refused below.
  EXPECT_EQ(root(), std::nullopt);
  EXPECT_EQ(opened(), ws_ + "/a.md");
  EXPECT_EQ(call("read_file", {{"path", ws_ + "/a.md"}}), text_answer("# A\n"));
  EXPECT_EQ(call("read_file", {{"path", ws_ + "/b.md"}}), "outside");
}

TEST_F(Documents, OpenFileBinaryAnswersThePathAndReadFileBinaryTheExactBytes) {
  tree_.link("alias.png", ws_ + "/a.png");
  EXPECT_EQ(call("open_file_binary", {{"path", tree_.path("alias.png")}}), quoted(ws_ + "/a.png"));
  EXPECT_EQ(root(), std::nullopt);
  EXPECT_EQ(opened(), ws_ + "/a.png");
  // The link lies outside the opened file's folder but is accepted, because scope is judged on the
  // path it resolves to.
  EXPECT_EQ(call("read_file_binary", {{"path", tree_.path("alias.png")}}),
            "raw " + std::string("\x89PNG\r\n\x1A\n\0\xFF", 10));
}

TEST_F(Documents, PathsLeaveTheCoreAsText) {
  // 0xE9 on its own is not valid UTF-8 and cannot travel in JSON text. The test therefore asks
  // through a link with a plain name and lets the command find the odd name by resolving it.
  tree_.file("ws/caf\xE9.md", "x");
  tree_.link("ws/cafe.md", ws_ + "/caf\xE9.md");
  const Json opened_doc = Json::parse(call("open_file", {{"path", ws_ + "/cafe.md"}}));
  EXPECT_EQ(opened_doc["path"], ws_ + "/caf" + kFffd + ".md");
  // The state keeps the real bytes. The answered text, with its replacement character, names no
  // file on disk and would be useless for later access.
  EXPECT_EQ(opened(), ws_ + "/caf\xE9.md");

  tree_.file("ws/caf\xE9.png");
  tree_.link("ws/cafe.png", ws_ + "/caf\xE9.png");
  EXPECT_EQ(call("open_file_binary", {{"path", ws_ + "/cafe.png"}}), quoted(ws_ + "/caf" + kFffd + ".png"));

  tree_.folder("d\xE9j\xE0");
  tree_.link("drafts", tree_.path("d\xE9j\xE0"));
  // Two invalid bytes in the folder name give two replacement characters, one per byte.
  EXPECT_EQ(call("save_file_as", {{"path", tree_.path("drafts/n.md")}, {"content", ""}}),
            quoted(tree_.path("d" + kFffd + "j" + kFffd + "/n.md")));
  EXPECT_EQ(opened(), tree_.path("d\xE9j\xE0/n.md"));
}

// Finds the payload in the three forms of answer: raw bytes, an object with "content", or a bare
// JSON string. get_ref() throws if the value is not a string.
std::size_t answered_size(const lib::Answer& answer) {
  if (const auto* raw = std::get_if<lib::RawBytes>(&answer)) return raw->data.size();
  const Json& json = std::get<Json>(answer);
  return (json.is_object() ? json["content"] : json).get_ref<const std::string&>().size();
}

// The limits are 2 MiB for text (2 x 1024 x 1024 = 2097152) and 50 MiB for binary files
// (52428800). A file of exactly that size passes, and one byte more is refused with both numbers
// in the message.
TEST_F(Documents, SizeLimitsAcceptExactlyTheLimit) {
  const struct {
    const char* name;
    off_t size;
    const char* command;
    const char* error;
  } cases[] = {
      {"exact.md", 2'097'152, "open_file", nullptr},
      {"exact.md", 2'097'152, "read_file", nullptr},
      {"over.md", 2'097'153, "open_file", "tooLarge: 2097153 > 2097152 bytes"},
      {"over.md", 2'097'153, "read_file", "tooLarge: 2097153 > 2097152 bytes"},
      {"big.md", 3'000'000, "open_file", "tooLarge: 3000000 > 2097152 bytes"},
      {"exact.png", 52'428'800, "read_file_binary", nullptr},
      {"over.png", 52'428'801, "read_file_binary", "tooLarge: 52428801 > 52428800 bytes"},
  };
  for (const auto& c : cases) {
    // A successful open_file narrows the scope to that one file, so a later read_file of another
    // name would fail as "outside" before its size mattered.
    reset_to_folder_mode();
    const std::string path = tree_.sized(std::string("ws/") + c.name, c.size);
    const auto answer = lib::dispatch(c.command, {{"path", path}}, context_);
    ASSERT_TRUE(answer);
    if (c.error == nullptr) {
      ASSERT_FALSE(std::holds_alternative<lib::Rejection>(*answer)) << outcome(*answer);
      EXPECT_EQ(answered_size(*answer), static_cast<std::size_t>(c.size)) << c.command << " " << c.name;
    } else {
      EXPECT_EQ(outcome(*answer), c.error) << c.command << " " << c.name;
      EXPECT_EQ(root(), ws_) << "a refused open changed the state";
    }
  }
}

// An image the preview of `document` asks for by `source`, and the answer expected.
struct PreviewRead {
  std::string document;
  std::string source;
  std::string expected;
};

TEST_F(Documents, ThePreviewReadsImagesInScopeRelativeToTheDocument) {
  const std::string png("\x89PNG\r\n\x1A\n", 8);
  tree_.file("ws/notes/pics/b.png", png);
  tree_.file("ws/notes/n.md", "![](pics/b.png)");
  tree_.file("ws/notes/a b.svg", "<svg/>");
  tree_.file("ws/notes/fake.txt", "x");
  tree_.file("outside/o.png", png);
  tree_.link("ws/notes/out.png", tree_.path("outside/o.png"));
  // A link to a folder: "pics/up/o.png" reads as if it lay below the document but resolves to a
  // place outside the root.
  tree_.link("ws/notes/pics/up", tree_.path("outside"));
  const std::string doc = ws_ + "/notes/n.md";
  const std::string missing = "resolveFailed: No such file or directory (os error 2)";
  // A source may contain "..", unlike the path given to open_file, since the result is judged
  // after resolving: "../a.png" from ws/notes lands in ws and passes, while "../../outside/o.png"
  // leaves it. A missing image in an existing folder is "notFound"; if its folder is missing too,
  // resolving fails with the system's error.
  const PreviewRead cases[] = {
      {doc, "pics/b.png", "raw " + png},
      {doc, "./pics/../pics/b.png", "raw " + png},
      {doc, "../a.png", "raw " + std::string("\x89PNG\r\n\x1A\n\0\xFF", 10)},
      {doc, "a b.svg", "raw <svg/>"},
      {doc, ws_ + "/notes/pics/b.png", "raw " + png},
      {doc, "../../outside/o.png", "outside"},
      {doc, tree_.path("outside/o.png"), "outside"},
      {doc, "out.png", "outside"},
      {doc, "pics/up/o.png", "outside"},
      {doc, "pics/none.png", "notFound"},
      {doc, "gone/none.png", missing},
      {doc, "fake.txt", "unsupported"},
      {doc, "n.md", "unsupported"},
      {doc, "pics", "isDirectory"},
      {tree_.path("outside/doc.md"), "o.png", "outside"},
      {"notes/n.md", "pics/b.png", "absoluteRequired"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("read_preview_image", {{"documentPath", c.document}, {"source", c.source}}), c.expected)
        << c.document << " " << c.source;
  }
  // The untitled document's images: by absolute path only, still in scope.
  EXPECT_EQ(call("read_preview_image", {{"documentPath", nullptr}, {"source", ws_ + "/notes/pics/b.png"}}), "raw " + png);
  EXPECT_EQ(call("read_preview_image", {{"documentPath", nullptr}, {"source", ws_ + "/../outside/o.png"}}), "outside");
  // Without a document there is no folder that a relative source could start from.
  EXPECT_EQ(call("read_preview_image", {{"documentPath", nullptr}, {"source", "pics/b.png"}}), "absoluteRequired");
  **state_.root.lock() = std::nullopt;
  // With neither a root nor an opened file there is no scope to judge against, so the answer is
  // "noWorkspace" and not "outside".
  EXPECT_EQ(call("read_preview_image", {{"documentPath", nullptr}, {"source", ws_ + "/a.png"}}), "noWorkspace");
  reset_to_folder_mode();
  EXPECT_EQ(root(), ws_);
}

TEST_F(Documents, WithOneFileOpenThePreviewReadsImagesFromItsFolderAndBelow) {
  const std::string png("\x89PNG\r\n\x1A\n", 8);
  tree_.file("solo/n.md", "x");
  tree_.file("solo/pics/b.png", png);
  tree_.file("solo/side.md", "x");
  tree_.file("c.png", png);
  const std::string doc = tree_.path("solo/n.md");
  call("open_file", {{"path", doc}});
  ASSERT_EQ(opened(), doc);
  // The scope for images is the folder of the opened document and what lies below it, so
  // "../c.png" is refused. Naming side.md as the document fails even though the image itself is
  // within reach, because side.md is not the opened file.
  const PreviewRead cases[] = {
      {doc, "pics/b.png", "raw " + png},
      {doc, tree_.path("solo/pics/b.png"), "raw " + png},
      {doc, "../c.png", "outside"},
      {doc, ws_ + "/a.png", "outside"},
      {tree_.path("solo/side.md"), "pics/b.png", "outside"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("read_preview_image", {{"documentPath", c.document}, {"source", c.source}}), c.expected)
        << c.document << " " << c.source;
  }
  // Only the preview's images are widened: the file next to the document stays out of scope.
  EXPECT_EQ(call("read_file_binary", {{"path", tree_.path("solo/pics/b.png")}}), "outside");
  EXPECT_EQ(opened(), doc);
}

// The preview keeps the same 50 MiB limit as read_file_binary, and it is tested one byte apart on
// both sides.
TEST_F(Documents, APreviewImageOverTheBinaryLimitIsRefused) {
  tree_.file("ws/n.md", "x");
  tree_.sized("ws/exact.png", 52'428'800);
  tree_.sized("ws/over.gif", 52'428'801);
  const auto exact = lib::dispatch("read_preview_image", {{"documentPath", ws_ + "/n.md"}, {"source", "exact.png"}}, context_);
  ASSERT_TRUE(exact);
  EXPECT_EQ(answered_size(*exact), 52'428'800u);
  EXPECT_EQ(call("read_preview_image", {{"documentPath", ws_ + "/n.md"}, {"source", "over.gif"}}),
            "tooLarge: 52428801 > 52428800 bytes");
}

TEST_F(Documents, AnExportIsWrittenWhereverTheUserChoseAndLeavesTheWorkspace) {
  tree_.folder("exports");
  tree_.link("out", tree_.path("exports"));
  // The folder is given through a link, and the answer names the resolved location.
  EXPECT_EQ(call("export_file", {{"path", tree_.path("out/a.html")}, {"content", "<p>x</p>"}}),
            quoted(tree_.path("exports/a.html")));
  EXPECT_EQ(read_all(tree_.path("exports/a.html")), "<p>x</p>");
  EXPECT_EQ(call("export_file", {{"path", tree_.path("exports/a.html")}, {"content", "<p>y</p>"}}),
            quoted(tree_.path("exports/a.html")));
  EXPECT_EQ(read_all(tree_.path("exports/a.html")), "<p>y</p>");
  // The extension is matched without regard to case, and empty content is still a valid export.
  EXPECT_EQ(call("export_file", {{"path", tree_.path("exports/b.HTM")}, {"content", ""}}),
            quoted(tree_.path("exports/b.HTM")));
  // An export leaves both slots alone, whereas save_file_as would make its target the opened file.
  EXPECT_EQ(root(), ws_);
  EXPECT_EQ(opened(), std::nullopt);

  const std::string missing = "resolveFailed: No such file or directory (os error 2)";
  // An export accepts a narrower set of names than a save: notes.md is a valid document elsewhere
  // but is refused here. The target's folder must already exist, as exporting does not create it.
  const struct {
    std::string path;
    std::string expected;
  } refused[] = {
      {tree_.path("exports/notes.md"), "unsupported"},
      {tree_.path("exports/.bashrc"), "unsupported"},
      {tree_.path("exports/run.sh"), "unsupported"},
      {"exports/a.html", "absoluteRequired"},
      {tree_.path("exports/../a.html"), "parentRef"},
      {tree_.path("gone/a.html"), missing},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(call("export_file", {{"path", c.path}, {"content", "x"}}), c.expected) << c.path;
  }
  // The name passes the extension check, so the refusal has to come from looking at what is on
  // disk.
  tree_.folder("exports/dir.html");
  EXPECT_EQ(call("export_file", {{"path", tree_.path("exports/dir.html")}, {"content", "x"}}), "isDirectory");
}

// An invalid byte becomes U+FFFD, while a byte order mark and mixed line endings reach the text
// unchanged. If reading normalised them, saving an otherwise untouched document would rewrite
// them.
TEST_F(Documents, TextIsDecodedLossilyWithBomAndLineEndingsKept) {
  const struct {
    const char* name;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"latin1.md", "caf\xE9\n", "caf" + kFffd + "\n"},
      {"bom-crlf.md", "\xEF\xBB\xBF# T\r\nline\r\n", "\xEF\xBB\xBF# T\r\nline\r\n"},
      {"mixed.md", "a\r\nb\rc\n", "a\r\nb\rc\n"},
      {"empty.md", "", ""},
  };
  for (const auto& c : cases) {
    // The previous round ended with open_file, which leaves its own file as the sole one in scope.
    reset_to_folder_mode();
    const std::string path = tree_.file(std::string("ws/") + c.name, c.bytes);
    EXPECT_EQ(call("read_file", {{"path", path}}), text_answer(c.text)) << c.name;
    EXPECT_EQ(Json::parse(call("open_file", {{"path", path}}))["content"], c.text) << c.name;
  }
}

TEST_F(Documents, WriteFileWritesTheContentBytesExactly) {
  // The explicit length of 19 keeps the NUL and the "end" after it. Content cut at the NUL would
  // come back as 15 bytes.
  const std::string content = std::string("\xEF\xBB\xBF# T\r\n\xC3\xA9t\xC3\xA9\r\n\0end", 19);
  EXPECT_EQ(call("write_file", {{"path", ws_ + "/a.md"}, {"content", content}}), "version");
  EXPECT_EQ(read_all(ws_ + "/a.md"), content);
  EXPECT_EQ(call("read_file", {{"path", ws_ + "/a.md"}}), text_answer(content));
}

TEST_F(Documents, WriteFileStaysInScopeAndOnDocuments) {
  const struct {
    std::string path;
    std::string expected;
  } cases[] = {
      {ws_ + "/new.md", "version"},
      {ws_ + "/new.png", "unsupported"},
      {ws_ + "/sub.md", "isDirectory"},
      {ws_ + "/escape.md", "outside"},
      {ws_ + "/gone.md", "dangling"},
      {tree_.path("single.md"), "outside"},
      {ws_ + "/missing/new.md", "resolveFailed: No such file or directory (os error 2)"},
      {"ws/a.md", "absoluteRequired"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("write_file", {{"path", c.path}, {"content", "written"}}), c.expected) << c.path;
  }
  EXPECT_EQ(read_all(ws_ + "/new.md"), "written");
  EXPECT_FALSE(std::filesystem::exists(ws_ + "/new.png"));
  // Writing through the dangling link must not bring its target into being.
  EXPECT_FALSE(std::filesystem::exists(ws_ + "/removed.md"));
  EXPECT_EQ(read_all(tree_.path("outside/secret.md")), "s");
  EXPECT_EQ(read_all(tree_.path("single.md")), "single");
}

TEST_F(Documents, AVersionIsTheFilesSizeModificationTimeAndInode) {
  const std::string path = tree_.file("ws/v.md", "12345");
  // Sets a known time with a nanosecond part, so that losing the fraction would show up. The inode
  // cannot be chosen and is read back with stat() below.
  const timespec times[2] = {{1'700'000'000, 123'456'789}, {1'700'000'000, 123'456'789}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  const Json expected = {{"size", 5}, {"mtime", 1'700'000'000}, {"mtimeNsec", 123'456'789}, {"inode", info.st_ino}};
  for (const char* source : {"read_file", "file_version", "open_file"}) {
    EXPECT_EQ(version_from(source, path).dump(), expected.dump()) << source;
  }
}

TEST_F(Documents, AWriteBasedOnAnOldVersionIsRefusedAndWritesNothing) {
  // Builds a second file with equal content, copies the times onto it and renames it over the
  // first. The times are set after the write, because writing changes them.
  const auto replace_by_rename = [&](const std::string& path) {
    // Same bytes and times, so only the inode tells the files apart.
    struct stat old {};
    stat(path.c_str(), &old);
    const std::string twin = tree_.file("twin.md", read_all(path));
    const timespec times[2] = {old.st_atim, old.st_mtim};
    utimensat(AT_FDCWD, twin.c_str(), times, 0);
    std::filesystem::rename(twin, path);
  };
  // Returns a change that moves the modification time forward and leaves content and size alone.
  const auto touch_by = [](long nanoseconds) {
    return [nanoseconds](const std::string& path) {
      struct stat old {};
      stat(path.c_str(), &old);
      timespec later = old.st_mtim;
      later.tv_nsec += nanoseconds;
      // The nanosecond field must stay below 1000000000, so an overflow is carried into the
      // seconds: 999999999 + 1 becomes one second more and 0 nanoseconds. Adding a full second
      // carries in the same way and keeps the fraction.
      if (later.tv_nsec > 999'999'999) later = {later.tv_sec + 1, later.tv_nsec - 1'000'000'000};
      const timespec times[2] = {old.st_atim, later};
      utimensat(AT_FDCWD, path.c_str(), times, 0);
    };
  };
  // "left" is the content expected after the write, and nullptr means whatever was there just
  // before it. A deleted file is no conflict: the write creates it again. The "new content" change
  // strips the tree's root from the path, as file() takes paths relative to it.
  const struct {
    const char* change;
    std::function<void(const std::string&)> apply;
    const char* expected;
    const char* left;
  } changes[] = {
      {"none", [](const std::string&) {}, "version", "saved"},
      {"new content", [&](const std::string& path) { tree_.file(path.substr(tree_.root().size() + 1), "theirs, longer"); },
       "changedOnDisk", "theirs, longer"},
      {"same size, a nanosecond later", touch_by(1), "changedOnDisk", nullptr},
      {"same size, a second later", touch_by(1'000'000'000), "changedOnDisk", nullptr},
      {"replaced by a rename", replace_by_rename, "changedOnDisk", nullptr},
      {"deleted", [](const std::string& path) { std::remove(path.c_str()); }, "version", "saved"},
  };
  // Runs each change against a version from each command that hands one out, so a version works as
  // a base wherever it came from.
  for (const char* source : {"read_file", "open_file", "write_file", "file_version"}) {
    for (const auto& c : changes) {
      SCOPED_TRACE(std::string(source) + ", change: " + c.change);
      // With open_file as the source, the round before has left folder mode.
      reset_to_folder_mode();
      const std::string path = tree_.file("ws/doc.md", "mine");
      const Json base = version_from(source, path);
      ASSERT_TRUE(is_version(base)) << base;
      c.apply(path);
      // Taken after the change and before the save, so a refused save can be shown to have kept
      // the other side's content.
      const std::string before = read_all(path);
      EXPECT_EQ(call("write_file", {{"path", path}, {"content", "saved"}, {"baseVersion", base}}), c.expected);
      EXPECT_EQ(read_all(path), c.left != nullptr ? c.left : before);
    }
  }
}

// A null base and an absent one both mean that the write goes ahead, even over content that
// changed in the meantime. A base that is present but malformed is an argument error and never
// counts as absent.
TEST_F(Documents, AWriteWithoutABaseVersionIsNotChecked) {
  const std::string path = ws_ + "/a.md";
  Json stale = version_from("read_file", path);
  tree_.file("ws/a.md", "changed elsewhere");
  EXPECT_EQ(call("write_file", {{"path", path}, {"content", "null base"}, {"baseVersion", nullptr}}), "version");
  EXPECT_EQ(call("write_file", {{"path", path}, {"content", "no base"}}), "version");
  EXPECT_EQ(read_all(path), "no base");

  const std::string refused = "invalid argument `baseVersion` of command `write_file`: expected a file version";
  stale.erase("inode");
  Json negative = version_from("read_file", path);
  negative["size"] = -1;
  Json too_fine = version_from("read_file", path);
  // One above the largest valid nanosecond value, 999999999.
  too_fine["mtimeNsec"] = 1'000'000'000;
  for (const Json& bad : {stale, negative, too_fine, Json("version")}) {
    // Compares the start of the message, so a more specific reason may follow it.
    EXPECT_TRUE(call("write_file", {{"path", path}, {"content", "x"}, {"baseVersion", bad}}).starts_with(refused)) << bad;
  }
  // Still the text of the last good write, so the malformed bases were refused before the file was
  // touched.
  EXPECT_EQ(read_all(path), "no base");
}

TEST_F(Documents, SaveFileAsPutsTheFileInScopeUntilClosed) {
  const std::string out = tree_.path("out.md");
  tree_.file("other.md", "o");
  **state_.pending_open_paths.lock() = {"/queued.md"};

  EXPECT_EQ(call("save_file_as", {{"path", out}, {"content", "first"}}), quoted(out));
  EXPECT_EQ(read_all(out), "first");
  // Unlike open_file, saving under a new name keeps the folder open and adds the file beside it.
  // Both are in scope until close_file drops the file.
  EXPECT_EQ(root(), ws_);
  EXPECT_EQ(opened(), out);
  EXPECT_EQ(call("write_file", {{"path", out}, {"content", "second"}}), "version");
  EXPECT_EQ(read_all(out), "second");
  EXPECT_EQ(call("read_file", {{"path", tree_.path("other.md")}}), "outside");

  // A name without an extension is refused as it stands; none is added, and no file is created.
  EXPECT_EQ(call("save_file_as", {{"path", tree_.path("out")}, {"content", "x"}}), "unsupported");
  EXPECT_FALSE(std::filesystem::exists(tree_.path("out")));

  EXPECT_EQ(call("close_file"), "null");
  // The same path that could be written a moment ago is out of scope once the file is closed.
  EXPECT_EQ(call("write_file", {{"path", out}, {"content", "third"}}), "outside");
  EXPECT_EQ(read_all(out), "second");
  EXPECT_EQ(call("read_file", {{"path", ws_ + "/a.md"}}), text_answer("# A\n")) << "the folder should stay open";

  EXPECT_EQ(call("clear_workspace"), "null");
  EXPECT_EQ(root(), std::nullopt);
  EXPECT_EQ(call("read_file", {{"path", ws_ + "/a.md"}}), "noWorkspace");
  // Clearing the workspace empties the root but leaves the queue of paths still to be opened.
  EXPECT_EQ(**state_.pending_open_paths.lock(), std::vector<std::string>{"/queued.md"});
}

// The name the caller gives decides, not the link's target. picture.png is refused although it
// leads to a document, and notes.md is accepted although it leads to a.png, which then receives
// the text.
TEST_F(Documents, SaveFileAsJudgesTheExtensionAsGiven) {
  tree_.link("ws/picture.png", ws_ + "/a.md");
  tree_.link("ws/notes.md", ws_ + "/a.png");
  const struct {
    std::string path;
    std::string expected;
  } cases[] = {
      {"out.md", "absoluteRequired"},
      {ws_ + "/sub.md/../x.md", "parentRef"},
      {ws_ + "/picture.png", "unsupported"},
      {ws_ + "/sub.md", "isDirectory"},
      {tree_.path("missing/x.md"), "resolveFailed: No such file or directory (os error 2)"},
      {ws_ + "/gone.md", "dangling"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("save_file_as", {{"path", c.path}, {"content", "x"}}), c.expected) << c.path;
  }
  EXPECT_EQ(read_all(ws_ + "/a.md"), "# A\n");
  // No save has succeeded up to here, so no file may have become the opened one.
  EXPECT_EQ(opened(), std::nullopt);

  EXPECT_EQ(call("save_file_as", {{"path", ws_ + "/notes.md"}, {"content", "x"}}), quoted(ws_ + "/a.png"));
  EXPECT_EQ(read_all(ws_ + "/a.png"), "x");
}

// A slot whose holder failed half-way may contain a half-made change, so commands that need it are
// refused.
TEST_F(Documents, APoisonedSlotAnswersLockPoisonedEveryTime) {
  const Json read = {{"path", ws_ + "/a.md"}};
  const Json write = {{"path", ws_ + "/a.md"}, {"content", "x"}};
  const struct {
    bool poison_root;
    const char* command;
    Json args;
  } cases[] = {
      {true, "read_file", read},
      {true, "write_file", write},
      {true, "read_file_binary", {{"path", ws_ + "/a.png"}}},
      {true, "open_file", read},
      {true, "open_file_binary", {{"path", ws_ + "/a.png"}}},
      {true, "clear_workspace", Json::object()},
      {false, "read_file", read},
      {false, "write_file", write},
      {false, "open_file", read},
      {false, "close_file", Json::object()},
      {false, "clear_workspace", Json::object()},
      {false, "save_file_as", {{"path", tree_.path("saved.md")}, {"content", "x"}}},
  };
  for (const auto& c : cases) {
    // A fresh state per case, because a poisoned slot stays poisoned and would spoil the cases
    // after it.
    OvekState state;
    **state.root.lock() = ws_;
    poison(c.poison_root ? state.root : state.opened_file);
    lib::Context context{state, app_};
    // The second attempt shows that reporting the error does not clear the poison.
    for (int attempt = 0; attempt < 2; ++attempt) {
      const auto answer = lib::dispatch(c.command, c.args, context);
      ASSERT_TRUE(answer);
      EXPECT_EQ(outcome(*answer), "lockPoisoned") << c.command << (c.poison_root ? " (root)" : " (opened file)");
    }
    // A command that finds the root poisoned must not have changed the opened file first, or the
    // two slots would disagree.
    if (c.poison_root) {
      EXPECT_EQ(**state.opened_file.lock(), std::nullopt) << c.command;
    }
  }
  EXPECT_EQ(read_all(ws_ + "/a.md"), "# A\n");
}

TEST_F(Documents, PermissionFailuresAreReportedWithTheOsError) {
  // Lets a user other than the owner pass through the tree's top folder; otherwise the commands
  // could fail there and not at the file under test.
  ASSERT_EQ(chmod(tree_.root().c_str(), 0755), 0);
  for (const char* name : {"ws/locked.md", "ws/locked.png"}) ASSERT_EQ(chmod(tree_.file(name, "secret").c_str(), 0), 0);
  // Too large and unreadable at once: the expected "tooLarge" shows that the size is checked
  // before reading is tried.
  ASSERT_EQ(chmod(tree_.sized("ws/huge-locked.md", 3'000'000).c_str(), 0), 0);
  ASSERT_EQ(chmod(tree_.file("ws/ro/frozen.md", "old").c_str(), 0444), 0);
  ASSERT_EQ(chmod(tree_.file("ws/ro/open.md", "old").c_str(), 0666), 0);
  // Done last, after the files inside have been created. The folder now accepts no new entries, so
  // open.md can be saved only by writing into the existing file.
  ASSERT_EQ(chmod(tree_.path("ws/ro").c_str(), 0555), 0);

  const std::string read_failed = "readFailed: " + kPermissionDenied;
  const std::string write_failed = "writeFailed: " + kPermissionDenied;
  const struct {
    const char* command;
    std::string path;
    std::string expected;
  } cases[] = {
      {"read_file", ws_ + "/locked.md", read_failed},
      {"open_file", ws_ + "/locked.md", read_failed},
      {"read_file_binary", ws_ + "/locked.png", read_failed},
      {"read_file", ws_ + "/huge-locked.md", "tooLarge: 3000000 > 2097152 bytes"},
      {"write_file", ws_ + "/ro/frozen.md", write_failed},
      {"save_file_as", ws_ + "/ro/frozen.md", write_failed},
      {"save_file_as", ws_ + "/ro/new.md", write_failed},
      {"export_file", ws_ + "/ro/new.html", write_failed},
      {"write_file", ws_ + "/ro/open.md", "version"},
  };
  for (const auto& c : cases) {
    const std::string seen = unprivileged([&] {
      // Sends "content" to the reading commands as well, which ignore keys they do not know.
      const auto answer = lib::dispatch(c.command, {{"path", c.path}, {"content", "new"}}, context_);
      return answer ? outcome(*answer) : "not handled";
    });
    EXPECT_EQ(seen, c.expected) << c.command << " " << c.path;
  }
  EXPECT_EQ(read_all(ws_ + "/ro/frozen.md"), "old");
  EXPECT_EQ(read_all(ws_ + "/ro/open.md"), "new") << "an unwritable folder should not stop an in-place save";
  // Lists the folder to show that failed saves left neither new.md nor a temporary file behind.
  std::set<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(ws_ + "/ro")) left.insert(entry.path().filename());
  EXPECT_EQ(left, (std::set<std::string>{"frozen.md", "open.md"}));
}

// A folder everyone may write to, holding files of another user or kinds
// that are not plain files: a save never overrides what their owner decided.
TEST_F(Documents, SavesKeepWhatTheFileOwnerDecided) {
  ASSERT_EQ(chmod(tree_.root().c_str(), 0755), 0);
  const std::string shared = tree_.folder("ws/shared");
  // Anyone may create, rename or remove entries here, so replacing a file by a rename would
  // succeed whatever the file's own mode says. The refusals expected below must therefore come
  // from checking the file itself.
  ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
  const std::string frozen = tree_.file("ws/shared/frozen.md", "old");
  ASSERT_EQ(chown(frozen.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(frozen.c_str(), 0444), 0);
  const std::string theirs = tree_.file("ws/shared/theirs.md", "old");
  ASSERT_EQ(chmod(theirs.c_str(), 0644), 0);
  // Contains "old" exactly once, which gives the expected replacedCount of 1.
  const std::string group = tree_.file("ws/shared/group.md", "old one");
  ASSERT_EQ(chmod(group.c_str(), 0666), 0);
  const std::string pipe = tree_.pipe("ws/shared/pipe.md");
  ASSERT_EQ(chmod(pipe.c_str(), 0666), 0);
  // Kept for comparison, to show afterwards that the file was written in place and not replaced by
  // a new one.
  struct stat group_before {};
  ASSERT_EQ(stat(group.c_str(), &group_before), 0);

  const Json replace_args = {{"query", "old"}, {"caseSensitive", true}, {"wholeWord", false}, {"isRegex", false},
                             {"replacement", "new"}, {"occurrences", nullptr}};
  // Copies the shared arguments and adds the path, so the cases differ in nothing but their
  // target.
  const auto replace = [&](const std::string& path) {
    Json args = replace_args;
    args["path"] = path;
    return args;
  };
  const auto write = [](const std::string& path) { return Json{{"path", path}, {"content", "new"}}; };
  const std::string write_failed = "writeFailed: " + kPermissionDenied;
  // The order of the last two cases matters: replace_in_file needs the "old" that write_file then
  // overwrites. The pipe is refused with an error and must not be opened for a plain write, which
  // would wait for a reader.
  const struct {
    const char* command;
    Json args;
    std::string expected;
  } cases[] = {
      {"write_file", write(frozen), write_failed},
      {"replace_in_file", replace(frozen), write_failed},
      {"save_file_as", write(frozen), write_failed},
      {"fs_write_file", write(frozen), "write failed: " + kPermissionDenied},
      {"write_file", write(theirs), write_failed},
      {"fs_write_file", write(theirs), "write failed: " + kPermissionDenied},
      {"write_file", write(pipe), "writeFailed: Operation not supported (os error 95)"},
      {"fs_write_file", write(pipe), "write failed: Operation not supported (os error 95)"},
      {"replace_in_file", replace(group), R"({"replacedCount":1})"},
      {"write_file", write(group), "version"},
  };
  for (const auto& c : cases) {
    const std::string seen = unprivileged([&] {
      const auto answer = lib::dispatch(c.command, c.args, context_);
      return answer ? outcome(*answer) : "not handled";
    });
    EXPECT_EQ(seen, c.expected) << c.command << " " << c.args.dump();
  }
  EXPECT_EQ(read_all(frozen), "old");
  EXPECT_EQ(read_all(theirs), "old");
  EXPECT_EQ(read_all(group), "new");
  struct stat group_after {};
  ASSERT_EQ(stat(group.c_str(), &group_after), 0);
  EXPECT_EQ(group_after.st_ino, group_before.st_ino) << "a file we do not own is written in place";
  // The file still belongs to root although another user saved it; a newly created file would
  // belong to the writer.
  EXPECT_EQ(group_after.st_uid, 0u);
  EXPECT_EQ(group_after.st_gid, group_before.st_gid);
  // The mask drops the file type bits and keeps the permissions, so 0666 must have survived the
  // save.
  EXPECT_EQ(group_after.st_mode & 07777, 0666u);
  struct stat pipe_after {};
  // lstat() does not follow links, so this looks at the entry itself and shows that the pipe was
  // not swapped for a plain file.
  ASSERT_EQ(lstat(pipe.c_str(), &pipe_after), 0);
  EXPECT_TRUE(S_ISFIFO(pipe_after.st_mode));
  std::set<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(shared)) left.insert(entry.path().filename());
  EXPECT_EQ(left, (std::set<std::string>{"frozen.md", "group.md", "pipe.md", "theirs.md"}));
}

// The system reads a path only up to a NUL character: "run.sh\0.md" would pass as a document and act on run.sh.
TEST_F(Documents, APathWithANulCharacterIsRefusedBeforeTheSystemSeesIt) {
  // The length of 4 keeps the NUL in front of ".md"; as a plain literal the suffix would be empty.
  const std::string cut = ws_ + "/run.sh" + std::string("\0.md", 4);
  const std::string invalid = "resolveFailed: Invalid argument (os error 22)";
  const Json replace = {{"path", cut}, {"query", "x"}, {"caseSensitive", true}, {"wholeWord", false},
                        {"isRegex", false}, {"replacement", "y"}, {"occurrences", nullptr}};
  // Covers the target paths of copy_entry and move_entry too. For set_root_dir and fs_list_dir the
  // part before the NUL is ws itself, a valid folder, so a path cut short there would succeed and
  // go unnoticed. The fs_ commands report the same system error under their own prefixes.
  const struct {
    const char* command;
    Json args;
    std::string expected;
  } cases[] = {
      {"write_file", {{"path", cut}, {"content", "x"}}, invalid},
      {"save_file_as", {{"path", cut}, {"content", "x"}}, invalid},
      {"read_file", {{"path", cut}}, invalid},
      {"read_file_binary", {{"path", cut}}, invalid},
      {"replace_in_file", replace, invalid},
      {"create_file", {{"path", cut}}, invalid},
      {"create_dir", {{"path", cut}}, invalid},
      {"copy_entry", {{"from", ws_ + "/a.md"}, {"to", cut}}, invalid},
      {"move_entry", {{"from", ws_ + "/a.md"}, {"to", cut}}, invalid},
      {"delete_entry", {{"path", cut}}, invalid},
      {"fs_write_file", {{"path", cut}, {"content", "x"}}, "write failed: Invalid argument (os error 22)"},
      {"fs_read_file", {{"path", cut}}, "stat failed: Invalid argument (os error 22)"},
      {"fs_list_dir", {{"path", ws_ + std::string("\0/sub.md", 8)}}, "read_dir failed: Invalid argument (os error 22)"},
      {"open_file", {{"path", cut}}, invalid},
      {"open_file_binary", {{"path", cut}}, invalid},
      {"set_root_dir", {{"path", ws_ + std::string("\0/sub.md", 8)}, {"showHidden", false}}, invalid},
  };
  for (const auto& c : cases) {
    const auto answer = lib::dispatch(c.command, c.args, context_);
    ASSERT_TRUE(answer) << c.command;
    EXPECT_EQ(outcome(*answer), c.expected) << c.command;
  }
  // Had the NUL cut the path, creating, writing or copying would have left a run.sh here.
  EXPECT_FALSE(std::filesystem::exists(ws_ + "/run.sh"));
  // Also shows that the refused move_entry did not take its source away.
  EXPECT_EQ(read_all(ws_ + "/a.md"), "# A\n");
  EXPECT_EQ(**state_.root.lock(), ws_);
}

}  // namespace
}  // namespace ovek
