#pragma once

#include <cstdint>
#include <optional>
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

}  // namespace ovek
