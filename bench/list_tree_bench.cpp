// Lists a generated tree of 100,000 files in 10,000 folders through the tree
// commands (answers serialised as the bridge sends them): opening it (its top
// level) and listing it with every folder expanded, the most a page can ask
// for; times `find` over the same tree in the same run.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "lib/commands.h"

namespace {

using ovek::bench::best_seconds;
using ovek::bench::NoShell;

// 100 top folders of 100 sub-folders each make the 10,000 folders, and the 10 files in each of
// those make the 100,000 files. A tree already marked complete is reused, so new counts take
// effect only once the old tree is deleted.
constexpr int kTopFolders = 100;
constexpr int kFoldersEach = 100;

// Both generate() and the list of expanded folders build their paths here and in sub_folder(), so
// the folders asked for match those on disk.
std::filesystem::path top_folder(const std::filesystem::path& root, int top) {
  return root / ("Section " + std::to_string(top));
}

std::filesystem::path sub_folder(const std::filesystem::path& root, int top, int folder) {
  return top_folder(root, top) / ("part-" + std::to_string(folder));
}

void generate(const std::filesystem::path& root) {
  // Must not exceed the number of entries in kExtensions, which the file number indexes: file 3
  // becomes "Note_3.png".
  constexpr int kFilesEach = 10;
  const char* kExtensions[] = {"md", "txt", "json", "png", "rs", "yaml", "pdf", "c", "toml", "svg"};
  for (int top = 0; top < kTopFolders; ++top) {
    for (int folder = 0; folder < kFoldersEach; ++folder) {
      const auto path = sub_folder(root, top, folder);
      std::filesystem::create_directories(path);
      for (int file = 0; file < kFilesEach; ++file) {
        std::ofstream(path / ("Note_" + std::to_string(file) + "." + kExtensions[file])) << "x";
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path root =
      argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path() / "ovek-bench-tree";
  ovek::bench::ensure_generated(root, "100,000 files in 10,000 folders", generate);

  // Both commands share this state. The list_tree arguments name no root, so set_root_dir runs
  // first.
  ovek::OvekState state;
  NoShell shell;
  ovek::lib::Context context{state, shell};
  const ovek::lib::Json open_args = {{"path", root.string()}, {"showHidden", false}};
  std::size_t open_bytes = 0;
  const double open = best_seconds(3, [&] {
    // The size is read from finished JSON text, so serialising the answer falls inside the
    // measured time.
    const auto answer = ovek::lib::dispatch("set_root_dir", open_args, context);
    open_bytes = std::get<ovek::lib::JsonText>(*answer).text.size();
  });

  // Holds 100 + 10,000 = 10,100 paths, built before the clock starts so that only the command is
  // timed.
  ovek::lib::Json everything = ovek::lib::Json::array();
  for (int top = 0; top < kTopFolders; ++top) {
    everything.push_back(top_folder(root, top).string());
    for (int folder = 0; folder < kFoldersEach; ++folder) everything.push_back(sub_folder(root, top, folder).string());
  }
  const ovek::lib::Json all_args = {{"showHidden", false}, {"expanded", everything}};
  std::size_t answer_bytes = 0;
  const double ours = best_seconds(3, [&] {
    const auto answer = ovek::lib::dispatch("list_tree", all_args, context);
    answer_bytes = std::get<ovek::lib::JsonText>(*answer).text.size();
  });
  const std::string find_command = "find '" + root.string() + "' > /dev/null";
  const double reference = best_seconds(3, [&] {
    // The time includes starting the shell; a failing find ends the benchmark before any ratio is
    // printed.
    if (std::system(find_command.c_str()) != 0) std::exit(1);
  });

  // A ratio below 1 means list_tree was faster: 0.2 s against 0.4 s prints 0.50.
  std::printf("set_root_dir:               %.3f s (answer %zu bytes)\n", open, open_bytes);
  std::printf("list_tree, all expanded:    %.3f s (answer %zu bytes)\nfind:                       %.3f s\nratio:                      %.2f\n",
              ours, answer_bytes, reference, ours / reference);
  return 0;
}
