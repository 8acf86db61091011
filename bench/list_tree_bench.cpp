// Lists a generated tree of 100,000 files in 10,000 folders through the
// list_tree command (answer serialised as the bridge sends it) and times
// `find` over the same tree in the same run.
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

void generate(const std::filesystem::path& root) {
  constexpr int kTopFolders = 100;
  constexpr int kFoldersEach = 100;
  constexpr int kFilesEach = 10;
  const char* kExtensions[] = {"md", "txt", "json", "png", "rs", "yaml", "pdf", "c", "toml", "svg"};
  for (int top = 0; top < kTopFolders; ++top) {
    for (int folder = 0; folder < kFoldersEach; ++folder) {
      const auto path = root / ("Section " + std::to_string(top)) / ("part-" + std::to_string(folder));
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

  ovek::OvekState state;
  NoShell shell;
  ovek::lib::Context context{state, shell};
  if (!ovek::lib::dispatch("set_root_dir", {{"path", root.string()}, {"showHidden", false}}, context)) return 1;

  std::size_t answer_bytes = 0;
  const double ours = best_seconds(3, [&] {
    const auto answer = ovek::lib::dispatch("list_tree", {{"showHidden", false}}, context);
    answer_bytes = std::get<ovek::lib::JsonText>(*answer).text.size();
  });
  const std::string find_command = "find '" + root.string() + "' > /dev/null";
  const double reference = best_seconds(3, [&] {
    if (std::system(find_command.c_str()) != 0) std::exit(1);
  });

  std::printf("list_tree: %.3f s (answer %zu bytes)\nfind:      %.3f s\nratio:     %.2f\n", ours, answer_bytes,
              reference, ours / reference);
  return 0;
}
