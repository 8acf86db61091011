#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "lib/context.h"

namespace ovek::bench {

// Benchmarks call commands without a window: nothing to quit, emit or stream to.
class NoShell : public lib::AppHandle {
 public:
  void request_quit() override {}
  void emit(std::string_view, const lib::Json&) override {}
  std::shared_ptr<lib::Channel> open_channel(lib::ChannelId) override { return nullptr; }
};

// The fastest of `runs` runs of `fn`, in seconds.
template <typename Fn>
double best_seconds(int runs, Fn fn) {
  double best = 1e9;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// Generates the input under `root` once; later runs reuse it.
template <typename Generate>
void ensure_generated(const std::filesystem::path& root, const char* what, Generate generate) {
  if (std::filesystem::exists(root / ".complete")) return;
  std::printf("generating %s under %s\n", what, root.c_str());
  std::filesystem::remove_all(root);
  generate(root);
  std::ofstream(root / ".complete");
}

// One row of the summary `make bench` prints at its end (see bench/lib/rows.mjs): appended as a
// JSON line to the file OVEK_BENCH_ROWS names, when it names one.
inline void record_row(std::string_view measure, std::string_view ours, std::string_view peer, double ratio,
                       std::string_view target) {
  const char* file = std::getenv("OVEK_BENCH_ROWS");
  if (file == nullptr || *file == '\0') return;
  const auto quoted = [](std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return out + '"';
  };
  std::ofstream(file, std::ios::app) << "{\"measure\":" << quoted(measure) << ",\"ours\":" << quoted(ours)
                                     << ",\"peer\":" << quoted(peer) << ",\"ratio\":" << ratio
                                     << ",\"target\":" << quoted(target) << "}\n";
}

}  // namespace ovek::bench
