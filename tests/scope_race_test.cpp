#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fake_app.h"
#include "lib/commands.h"
#include "temp_tree.h"

namespace ovek {
namespace {

using lib::Json;
using testing::read_all;
using testing::TempTree;

// GLib reads XDG_DATA_HOME once, so the Trash of this process is set up before anything runs.
const TempTree& trash_home() {
  static const TempTree home;
  return home;
}
[[maybe_unused]] const bool kTrashSet = [] { return setenv("XDG_DATA_HOME", trash_home().root().c_str(), 1) == 0; }();

constexpr std::string_view kSecret = "SECRET";
constexpr std::string_view kPrivateName = "private-only";

enum class Kind { kFile, kFolder, kLink };

// One name in the open folder and two hidden spares; between them they always hold one
// file, one folder and one link out of the folder, and a thread keeps swapping them.
struct FlippedName {
  std::string name;
  std::string link_target;
  std::array<std::string, 3> names() const { return {name, "." + name + ".a", "." + name + ".b"}; }
};

class Flipper {
 public:
  Flipper(std::string folder, std::vector<FlippedName> flipped) : folder_(std::move(folder)), flipped_(std::move(flipped)) {
    folder_fd_ = open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (const auto& entry : flipped_) repair(entry);
    thread_ = std::thread([this] { run(); });
  }
  ~Flipper() { stop(); }

  void stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    thread_.join();
    close(folder_fd_);
  }
  unsigned long swaps() const { return swaps_; }

 private:
  void run() {
    for (unsigned round = 0; !stop_; ++round) {
      for (const auto& entry : flipped_) {
        const auto names = entry.names();
        const std::string& spare = names[1 + round % 2];
        if (renameat2(folder_fd_, names[0].c_str(), folder_fd_, spare.c_str(), RENAME_EXCHANGE) == 0) {
          ++swaps_;
        } else {
          repair(entry);
        }
      }
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  }

  // Commands may have moved, replaced or trashed some of the three: make the missing kinds again.
  void repair(const FlippedName& entry) const {
    const auto names = entry.names();
    std::array<bool, 3> present{};
    std::vector<std::string> free_names;
    for (const auto& name : names) {
      struct stat info {};
      if (fstatat(folder_fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        free_names.push_back(name);
        continue;
      }
      present[S_ISLNK(info.st_mode) ? 2 : S_ISDIR(info.st_mode) ? 1 : 0] = true;
    }
    for (const Kind kind : {Kind::kFile, Kind::kFolder, Kind::kLink}) {
      if (present[static_cast<int>(kind)] || free_names.empty()) continue;
      make(kind, folder_ + "/" + free_names.back(), entry.link_target);
      free_names.pop_back();
    }
  }

  static void make(Kind kind, const std::string& path, const std::string& link_target) {
    std::error_code ignored;
    switch (kind) {
      case Kind::kFile:
        std::ofstream(path) << "inside";
        break;
      case Kind::kFolder:
        std::filesystem::create_directory(path, ignored);
        std::ofstream(path + "/inner.md") << "inside";
        std::ofstream(path + "/inner.png") << "inside";
        break;
      case Kind::kLink:
        std::filesystem::create_symlink(link_target, path, ignored);
        break;
    }
  }

  std::string folder_;
  std::vector<FlippedName> flipped_;
  int folder_fd_ = -1;
  std::atomic<bool> stop_ = false;
  std::atomic<unsigned long> swaps_ = 0;
  std::thread thread_;
};

// Every entry below `folder` (links not followed) with what would show a change to it.
std::map<std::string, std::string> snapshot(const std::string& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    struct stat info {};
    lstat(entry.path().c_str(), &info);
    std::string state = std::to_string(info.st_mode) + " " + std::to_string(info.st_ino) + " " +
                        std::to_string(info.st_size) + " " + std::to_string(info.st_mtim.tv_sec) + "." +
                        std::to_string(info.st_mtim.tv_nsec);
    if (S_ISREG(info.st_mode)) state += " " + read_all(entry.path());
    entries[std::filesystem::relative(entry.path(), folder)] = state;
  }
  return entries;
}

// Files below `folder` (links not followed) whose content came from outside.
std::vector<std::string> files_with_secret(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && !entry.is_symlink() && read_all(entry.path()).find(kSecret) != std::string::npos) {
      found.push_back(entry.path());
    }
  }
  return found;
}

std::string text_of(const std::optional<lib::Answer>& answer) {
  if (!answer) return "not handled";
  if (const auto* rejection = std::get_if<lib::Rejection>(&*answer)) return "error " + rejection->text;
  if (const auto* text = std::get_if<lib::JsonText>(&*answer)) return text->text;
  if (const auto* bytes = std::get_if<lib::RawBytes>(&*answer)) return bytes->data;
  return std::get<Json>(*answer).dump();
}

// Someone who may write in the open folder keeps swapping its names between a
// file, a folder and links to a private folder beside it while the commands
// run: nothing outside is read, written, copied, created, moved or trashed,
// and each command acts inside or answers an error. Trashed entries lie
// directly in the folder: deeper ones keep the short window of GIO's own
// steps (see the trash step of delete_entry).
TEST(ScopeRace, CommandsActInsideTheFolderWhileItsNamesAreSwappedForLinksOut) {
  TempTree tree;
  const std::string ws = tree.folder("ws");
  const std::string out = tree.folder("out");
  tree.file("out/secret.md", "SECRET inside");
  for (const char* name : {"inner.md", "inner.png", "private-only.md", "new.md"}) {
    tree.file(std::string("out/private/") + name, "SECRET inside");
  }
  tree.folder("out/private/newdir");
  tree.folder("ws/.copies");
  const auto outside_before = snapshot(out);

  OvekState state;
  testing::FakeApp app;
  lib::Context context{state, app};
  **state.root.lock() = ws;
  const auto in = [&](const std::string& relative) { return ws + "/" + relative; };
  const std::vector<std::pair<std::string, std::function<Json(int)>>> commands = {
      {"read_file", [&](int) { return Json{{"path", in("note.md")}}; }},
      {"read_file", [&](int) { return Json{{"path", in("dir/inner.md")}}; }},
      {"read_file_binary", [&](int) { return Json{{"path", in("dir/inner.png")}}; }},
      {"write_file", [&](int) { return Json{{"path", in("note.md")}, {"content", "inside"}}; }},
      {"write_file", [&](int) { return Json{{"path", in("dir/inner.md")}, {"content", "inside"}}; }},
      {"replace_in_file",
       [&](int) {
         return Json{{"path", in("dir/inner.md")}, {"query", "inside"}, {"caseSensitive", true}, {"wholeWord", false},
                     {"isRegex", false}, {"replacement", "inside"}, {"occurrences", nullptr}};
       }},
      {"search_in_folder",
       [&](int) {
         return Json{{"query", kSecret}, {"caseSensitive", true}, {"wholeWord", false}, {"isRegex", false},
                     {"includeGlobs", ""}, {"excludeGlobs", ""}, {"showHidden", false}};
       }},
      {"list_tree", [&](int) { return Json{{"showHidden", false}, {"expanded", {in("dir")}}}; }},
      {"copy_entry", [&](int i) { return Json{{"from", in("dir")}, {"to", in(".copies/d" + std::to_string(i))}}; }},
      {"copy_entry", [&](int i) { return Json{{"from", in("note.md")}, {"to", in(".copies/n" + std::to_string(i) + ".md")}}; }},
      {"create_file", [&](int) { return Json{{"path", in("dir/new.md")}}; }},
      {"create_dir", [&](int) { return Json{{"path", in("dir/newdir")}}; }},
      {"move_entry", [&](int) { return Json{{"from", in("dir/inner.md")}, {"to", in(".moved.md")}}; }},
      {"move_entry", [&](int) { return Json{{"from", in(".moved.md")}, {"to", in("dir/inner.md")}}; }},
      {"delete_entry", [&](int) { return Json{{"path", in("note.md")}}; }},
      {"delete_entry", [&](int) { return Json{{"path", in("dir")}}; }},
  };

  std::map<std::string, int> answered;
  std::map<std::string, int> seen;  // the start of each answer, to tell what a failure met
  std::vector<std::string> leaks;
  {
    Flipper flipper(ws, {{"note.md", out + "/secret.md"}, {"dir", out + "/private"}});
    for (int round = 0; round < 200; ++round) {
      for (const auto& [name, arguments] : commands) {
        const std::string answer = text_of(lib::dispatch(name, arguments(round), context));
        if (answer.find(kSecret) != std::string::npos || answer.find(kPrivateName) != std::string::npos) {
          leaks.push_back(name + ": " + answer);
        }
        EXPECT_EQ(answer.find("internal error"), std::string::npos) << name << ": " << answer;
        ++answered[answer.starts_with("error ") ? name + " failed" : name + " done"];
        ++seen[name + ": " + answer.substr(0, 60)];
      }
    }
    flipper.stop();
    EXPECT_GT(flipper.swaps(), 1000u);
  }

  EXPECT_TRUE(leaks.empty()) << leaks.size() << " answers showed what is outside, first: " << leaks.front();
  EXPECT_EQ(snapshot(out), outside_before) << "something outside was written, created, moved or removed";
  EXPECT_EQ(files_with_secret(ws), std::vector<std::string>{}) << "something outside was copied in";
  EXPECT_EQ(files_with_secret(trash_home().root()), std::vector<std::string>{}) << "something outside was trashed";
  // The swaps must leave room for every command to do its work inside some of the time.
  std::string summary;
  for (const auto& [answer, count] : seen) summary += std::to_string(count) + " × " + answer + "\n";
  for (const auto& [name, arguments] : commands) EXPECT_GT(answered[name + " done"], 0) << name << "\n" << summary;
}

}  // namespace
}  // namespace ovek
