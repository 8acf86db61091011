#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ovek/errors.h"
#include "ovek/regex.h"
#include "ovek/state.h"

namespace ovek {

struct ReplacedText {
  std::string text;
  std::uint32_t count = 0;
};

// Replaces matches of `pattern` over the whole text (zero-length ones
// included): every match, or those whose 1-based ordinal is in
// `occurrences`. With `is_regex` the replacement's $-references expand.
ReplacedText replace_in_text(std::string_view text, const SearchRegex& pattern, std::string_view replacement,
                             bool is_regex, const std::optional<std::vector<std::uint32_t>>& occurrences);

struct ReplaceRequest {
  std::string path;
  std::string query;
  bool case_sensitive = false;
  bool whole_word = false;
  bool is_regex = false;
  std::string replacement;
  std::optional<std::vector<std::uint32_t>> occurrences;
};

// Replaces in one document of the open folder and writes it atomically;
// answers the number replaced and writes nothing when that is 0.
Result<std::uint32_t> replace_in_file(OvekState& state, const ReplaceRequest& request);

struct ReplaceTarget {
  std::string path;
  std::optional<std::vector<std::uint32_t>> occurrences;
};

struct ReplaceFilesRequest {
  std::string query;
  bool case_sensitive = false;
  bool whole_word = false;
  bool is_regex = false;
  std::string replacement;
  std::vector<ReplaceTarget> targets;
};

// What became of one target: the number replaced, or its error.
struct FileOutcome {
  std::string path;
  Result<std::uint32_t> count;
};

struct ReplaceTotals {
  std::uint32_t replaced = 0;
  std::uint32_t files_changed = 0;
  std::uint32_t files_failed = 0;
};

// Replacing waits on the disk (each file is flushed before its rename) more
// than it computes, and flushes made together share journal commits: on a
// quiet machine four threads replaced in 2,000 files in 1.0 s against 1.4 s
// for two.
inline constexpr unsigned kReplaceThreads = 4;

// replace_in_file for every target, each by the same rules; one file's
// failure does not stop the others. `report` gets the outcomes in small
// batches, from any of `threads` threads but one call at a time, and only
// once the files it names are durable under their names. An invalid pattern
// or no open folder fails the whole call before any file is touched.
Result<ReplaceTotals> replace_in_files(OvekState& state, const ReplaceFilesRequest& request,
                                       const std::function<void(std::span<const FileOutcome>)>& report,
                                       unsigned threads = kReplaceThreads);

}  // namespace ovek
