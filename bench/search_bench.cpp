// Searches a generated corpus of about 20,000 files (200 MB) with the
// search engine (the JSON answer included), on one thread and on the pool
// the application uses, and in the same run with rg given equivalent
// options, `rg -j1` and rg at its own thread count; prints wall times and
// the ratios, and records them as rows of the bench summary.
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.h"
#include "ovek/search.h"
#include "search_corpus.h"

namespace {

using ovek::bench::best_seconds;

using Json = nlohmann::json;

struct Query {
  const char* name;
  const char* query;
  bool case_sensitive;
  bool whole_word;
  bool is_regex;
  const char* include;
  const char* rg_options;
};

std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs rg and reads all it prints (rg stops at the first match when it
// sees its output is /dev/null, so the output goes through a pipe).
std::size_t run_rg(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) std::exit(1);
  static char buffer[1 << 16];
  std::size_t total = 0;
  while (const std::size_t count = std::fread(buffer, 1, sizeof buffer, pipe)) total += count;
  const int status = pclose(pipe);
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
    std::fprintf(stderr, "rg failed: %s\n", command.c_str());
    std::exit(1);
  }
  return total;
}

ovek::SearchRequest request_of(const Query& query) {
  return {query.query, query.case_sensitive, query.whole_word, query.is_regex, query.include, "", false};
}

struct Figures {
  double ours;
  double rg;
  Json answer_head;
  std::size_t answer_bytes;
};

// Ours with `engine` against rg with `rg_threads` ("-j1", or "" for its default).
Figures compare(ovek::OvekState& state, const ovek::SearchEngine& engine, const char* rg_threads,
                const std::filesystem::path& root, const Query& query, int runs) {
  const std::string rg = std::string("rg ") + rg_threads + " --no-config --no-messages -n -C2 --max-filesize 2M " +
                         "--type-add 'doc:*.{md,markdown,txt,json,toml,yaml,yml}' -t doc " + query.rg_options +
                         " -e " + shell_quote(query.query) + " " + shell_quote(root.string());
  // Alternating runs, best of each: the machine's load hits both alike.
  Figures figures{1e9, 1e9, {}, 0};
  std::string text;
  for (int run = 0; run < runs; ++run) {
    figures.ours = std::min(figures.ours, best_seconds(1, [&] {
      text = ovek::search_in_folder(state, request_of(query), engine).value();
    }));
    figures.rg = std::min(figures.rg, best_seconds(1, [&] { run_rg(rg); }));
  }
  const Json parsed = Json::parse(text);
  figures.answer_head = {{"matchCount", parsed["matchCount"]}, {"truncated", parsed["truncated"]},
                         {"files", parsed["files"].size()}};
  figures.answer_bytes = text.size();
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path root =
      argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path() / "ovek-search-corpus";
  ovek::bench::ensure_generated(root, "the corpus", ovek::bench::generate_corpus);

  ovek::OvekState state;
  **state.root.lock() = std::filesystem::canonical(root).string();

  const Query queries[] = {
      {"literal", "Zanzibar", true, false, false, "", "-F -s"},
      {"case-insensitive", "zanzibar", false, false, false, "", "-F -i"},
      {"regex", "[A-Z]{3}-\\d{3,}", true, false, true, "", "-s"},
      {"whole word (uncapped)", "\xC3\xA9t\xC3\xA9", true, true, false, "", "-F -s -w"},
      {"include glob", "Zanzibar", true, false, false, "*.txt", "-F -s -g '*.txt'"},
      {"capped (10,000)", "coffee", true, false, false, "", "-F -s"},
      // No plain byte search serves these: vectorscan looks for RE2's atoms.
      {"alternation", "Zanzibar|KQX-20491", true, false, true, "", "-s"},
      {"case-insensitive with k", "kqx-20491", false, false, false, "", "-F -i"},
  };
  const ovek::SearchEngine single{1, true};
  const ovek::SearchEngine pool = ovek::default_search_engine();
  // One pass first, so both read from the page cache.
  for (const Query& query : queries) compare(state, single, "-j1", root, query, 1);
  std::printf("%-24s %9s %9s %6s %9s %9s %6s  %s\n", "query", "ours 1t", "rg -j1", "ratio", "ours pool", "rg", "ratio",
              "answer");
  for (const Query& query : queries) {
    const Figures one = compare(state, single, "-j1", root, query, 5);
    const Figures many = compare(state, pool, "", root, query, 5);
    std::printf("%-24s %9.1f %9.1f %6.2f %9.1f %9.1f %6.2f  %s, %zu bytes\n", query.name, one.ours * 1e3,
                one.rg * 1e3, one.ours / one.rg, many.ours * 1e3, many.rg * 1e3, many.ours / many.rg,
                one.answer_head.dump().c_str(), one.answer_bytes);
    const auto ms = [](double seconds) { return std::to_string(static_cast<int>(seconds * 1e3 + 0.5)) + " ms"; };
    const std::string measure = std::string("search: ") + query.name;
    ovek::bench::record_row(measure + " single-threaded", ms(one.ours), "rg -j1 " + ms(one.rg), one.ours / one.rg,
                            "≤ 0.5× rg -j1");
    ovek::bench::record_row(measure + " both cores", ms(many.ours), "rg " + ms(many.rg), many.ours / many.rg,
                            "≤ 0.6× rg");
  }

  // Linear time: a pattern that backtracking engines take exponential time for.
  const auto pathological = std::filesystem::temp_directory_path() / "ovek-search-pathological";
  std::filesystem::create_directories(pathological);
  std::ofstream(pathological / "a.md") << std::string(1 << 20, 'a');
  **state.root.lock() = std::filesystem::canonical(pathological).string();
  const Query nested{"(a*)*b on 1 MiB of a", "(a*)*b", true, false, true, "", "-s"};
  const Figures figures = compare(state, single, "-j1", pathological, nested, 5);
  std::printf("%-24s %10.1f %10.1f %7.2f  %s\n", nested.name, figures.ours * 1e3, figures.rg * 1e3,
              figures.ours / figures.rg, figures.answer_head.dump().c_str());
  return 0;
}
