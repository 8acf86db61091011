#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ovek/errors.h"

namespace re2 {
class RE2;
}

namespace ovek {

// One match; `groups[0]` is the whole match, then the query's own capture
// groups by number (a group that took no part is a null view).
struct RegexMatch {
  std::size_t start = 0;
  std::size_t end = 0;
  std::vector<std::string_view> groups;
};

// Which lines of one text hold bytes beyond ASCII: on the others RE2's own
// word boundaries, which know ASCII word characters only, are exact.
class AsciiLines {
 public:
  explicit AsciiLines(std::string_view text) : text_(text) {}

  // Whether every line that holds a byte of [from, to] (or ends there) is
  // pure ASCII. Asked with `from` never decreasing, as matching moves
  // along, each byte of the text is looked at about once.
  bool all_ascii(std::size_t from, std::size_t to);

 private:
  std::string_view text_;
  std::size_t last_from_ = 0;
  // Bytes before this were looked at; it is always the start of a line.
  std::size_t scanned_ = 0;
  // The last line found holding a byte beyond ASCII, from its first byte
  // to its line feed (or the text's end).
  bool has_other_ = false;
  std::size_t other_start_ = 0;
  std::size_t other_end_ = 0;
};

// The pieces of a compiled query (see build_search_regex).
struct SearchRegexParts {
  std::unique_ptr<re2::RE2> exact;
  std::unique_ptr<re2::RE2> line_filter;
  // `exact` with RE2's own \b and \B instead of the marker groups; only
  // for a query with word boundaries.
  std::unique_ptr<re2::RE2> ascii_exact;
  // RE2 group indexes of the empty groups that mark \b (true) or \B (false).
  std::vector<int> boundary_groups;
  std::vector<bool> boundary_wanted;
  // RE2 group index of each of the query's own groups, in `exact` and in `ascii_exact`.
  std::vector<int> user_groups;
  std::vector<int> ascii_user_groups;
  bool is_literal = false;
  bool whole_word = false;
  std::string exact_bytes;
  std::string required_ascii;
};

// A query compiled for search and replace: RE2 with Unicode-aware \w \d \s
// and word boundaries.
class SearchRegex {
 public:
  explicit SearchRegex(SearchRegexParts parts);
  SearchRegex(SearchRegex&&) noexcept;
  SearchRegex& operator=(SearchRegex&&) noexcept;
  ~SearchRegex();

  // The leftmost match in `text` (valid UTF-8) starting at or after byte
  // `from`; with `with_groups` the capture groups are filled too. `lines`
  // belongs to `text` and is kept from one call to the next.
  bool find(std::string_view text, std::size_t from, RegexMatch& match, bool with_groups, AsciiLines& lines) const;

  // Matches a superset of what `find` matches line by line, run over a whole
  // buffer at once: line feeds end lines, "^"/"$" anchor at each line and the
  // word-boundary checks are left out.
  const re2::RE2& line_filter() const { return *parts_.line_filter; }

  // The query as RE2 matches it on one line (word boundaries aside).
  const re2::RE2& exact_pattern() const { return *parts_.exact; }

  // A literal query matches in one way only at each place, so a line
  // filter match is a match exactly when it lies within one line (and,
  // with "whole word", both its ends are word boundaries there).
  bool is_literal() const { return parts_.is_literal; }
  bool whole_word() const { return parts_.whole_word; }
  // The bytes a case-sensitive literal query matches; empty otherwise.
  std::string_view exact_bytes() const { return parts_.exact_bytes; }
  // Lower-case ASCII text that every match contains, ignoring ASCII case;
  // empty when there is none. For a literal query it is the whole query.
  std::string_view required_ascii() const { return parts_.required_ascii; }

  // The query's numbered groups (group 0 included) and named groups.
  std::size_t group_count() const { return parts_.user_groups.size(); }
  // The index in RegexMatch::groups of the group called `name`, or -1.
  int named_group(std::string_view name) const;

 private:
  bool find_marked(std::string_view text, std::size_t from, RegexMatch& match, bool with_groups) const;

  SearchRegexParts parts_;
};

// The pattern for a query: literal text escaped unless `is_regex`, wrapped
// in word boundaries for `whole_word`, case folded unless `case_sensitive`.
// Fails with "invalidRegex: <one-line detail>".
Result<SearchRegex> build_search_regex(std::string_view query, bool case_sensitive, bool whole_word, bool is_regex);

// Unicode word characters: letters, marks, decimal digits, connector
// punctuation and the join controls.
bool is_word_char(char32_t code_point);

// Whether `byte_offset` of `text` lies between a word character and
// something else (the text's ends count as non-word).
bool is_word_boundary(std::string_view text, std::size_t byte_offset);

// The code point at `byte_offset` of valid UTF-8 `text` and its length in bytes.
char32_t decode_utf8_at(std::string_view text, std::size_t byte_offset, std::size_t& length);

}  // namespace ovek
