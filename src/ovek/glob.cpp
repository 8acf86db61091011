/*
 * Compiles a comma-separated list of path globs into one RE2 and matches whole relative paths
 * against it. build_glob_set cuts the text at commas, trims the pieces, hands them to
 * translate_glob one by one and joins the fragments into a single alternation that GlobSet owns.
 * The first malformed piece ends the work with an error; a fragment returned beside a non-empty
 * `problem` is incomplete and must not be used.
 */
#include "ovek/glob.h"

#include <re2/re2.h>

#include <string>
#include <vector>

#include "ovek/regex.h"

namespace ovek {
namespace {

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Cuts Unicode spaces from both ends, a whole character at a time. At the back it steps over UTF-8
// continuation bytes to find where the last character starts, so U+3000 goes as three bytes.
std::string_view trim(std::string_view text) {
  std::size_t length = 0;
  while (!text.empty() && is_unicode_space(decode_utf8_at(text, 0, length))) text.remove_prefix(length);
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (!is_unicode_space(decode_utf8_at(text, start, length))) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

void append_literal(std::string& out, std::string_view text) { out += RE2::QuoteMeta(text); }

// The glob as an RE2 fragment; `problem` is set when it is malformed.
std::string translate_glob(std::string_view glob, std::string& problem) {
  std::string out;
  bool in_alternates = false;
  for (std::size_t i = 0; i < glob.size(); ++i) {
    const char c = glob[i];
    if (c == '*' && i + 1 < glob.size() && glob[i + 1] == '*') {
      const bool starts_component = i == 0 || glob[i - 1] == '/';
      const bool ends_at_end = i + 2 == glob.size();
      const bool ends_component = ends_at_end || glob[i + 2] == '/';
      if (!starts_component || !ends_component) {
        problem = "invalid use of **; must be one path component";
        return out;
      }
      if (ends_at_end) {
        out += ".*";
      } else {
        out += "(?:.*/)?";
        ++i;
      }
      ++i;
      continue;
    }
    switch (c) {
      case '?': out += "[^/]"; break;
      case '*': out += "[^/]*"; break;
      case '\\':
        if (i + 1 == glob.size()) {
          problem = "dangling '\\'";
          return out;
        }
        {
          std::size_t length = 0;
          decode_utf8_at(glob, i + 1, length);
          append_literal(out, glob.substr(i + 1, length));
          // The escaped character starts at i + 1, so adding its length lands on its last byte and
          // the loop then moves past it.
          i += length;
        }
        break;
      // A backslash has no special meaning inside the brackets, and a "]" in first place is a
      // member, so "[]a]" holds "]" and "a".
      case '[': {
        std::size_t k = i + 1;
        const bool negated = k < glob.size() && (glob[k] == '!' || glob[k] == '^');
        if (negated) ++k;
        std::string items;
        bool first = true;
        bool closed = false;
        while (k < glob.size()) {
          if (glob[k] == ']' && !first) {
            closed = true;
            break;
          }
          first = false;
          std::size_t length = 0;
          const char32_t low = decode_utf8_at(glob, k, length);
          std::string_view low_text = glob.substr(k, length);
          k += length;
          // A "-" right before the closing "]" is a plain member: "[a-z]" is a range, while "[a-]"
          // holds "a" and "-".
          if (k + 1 < glob.size() && glob[k] == '-' && glob[k + 1] != ']') {
            std::size_t high_length = 0;
            const char32_t high = decode_utf8_at(glob, k + 1, high_length);
            if (high < low) {
              problem = "invalid character range";
              return out;
            }
            append_literal(items, low_text);
            items += '-';
            append_literal(items, glob.substr(k + 1, high_length));
            k += 1 + high_length;
          } else {
            append_literal(items, low_text);
          }
        }
        if (!closed) {
          problem = "unclosed character class; missing ']'";
          return out;
        }
        // A negated class excludes the slash as well, so "[!a]" cannot match the separator between
        // two components.
        out += negated ? "[^/" + items + "]" : "[" + items + "]";
        i = k;
        break;
      }
      case '{':
        if (in_alternates) {
          problem = "nested alternate groups are not allowed";
          return out;
        }
        in_alternates = true;
        out += "(?:";
        break;
      case '}':
        if (!in_alternates) {
          problem = "unopened alternate group; missing '{' (maybe escape '}' with '[}]'?)";
          return out;
        }
        in_alternates = false;
        out += ')';
        break;
      case ',':
        if (in_alternates) {
          out += '|';
        } else {
          out += ',';
        }
        break;
      default: {
        std::size_t length = 0;
        decode_utf8_at(glob, i, length);
        append_literal(out, glob.substr(i, length));
        i += length - 1;
      }
    }
  }
  if (in_alternates) problem = "unclosed alternate group; missing '}' (maybe escape '{' with '[{]'?)";
  return out;
}

}  // namespace

GlobSet::GlobSet(std::unique_ptr<RE2> pattern) : pattern_(std::move(pattern)) {}
// Defaulted here, where RE2 is a complete type: the header only declares it, and unique_ptr needs
// the full type to delete it.
GlobSet::GlobSet(GlobSet&&) noexcept = default;
GlobSet& GlobSet::operator=(GlobSet&&) noexcept = default;
GlobSet::~GlobSet() = default;

// The whole path has to match, not just a part of it. A moved-from set has no pattern left and
// must not be asked.
bool GlobSet::matches(std::string_view relative_path) const { return RE2::FullMatch(relative_path, *pattern_); }

Result<std::optional<GlobSet>> build_glob_set(std::string_view text) {
  std::string alternatives;
  std::size_t from = 0;
  while (from <= text.size()) {
    // With no comma left, the piece runs to the end of the text and `from` becomes size + 1, which
    // ends the loop.
    const std::size_t comma = std::min(text.find(',', from), text.size());
    std::string_view piece = trim(text.substr(from, comma - from));
    while (piece.ends_with('/')) piece.remove_suffix(1);
    from = comma + 1;
    if (piece.empty()) continue;
    std::string problem;
    const std::string body = translate_glob(piece, problem);
    if (!problem.empty()) {
      return fail(error::kInvalidGlob, "error parsing glob '" + std::string(piece) + "': " + problem);
    }
    // P, **/P, P/** and **/P/**, in one alternation.
    if (!alternatives.empty()) alternatives += '|';
    alternatives += "(?:.*/)?(?:" + body + ")(?:/.*)?";
  }
  if (alternatives.empty()) return std::optional<GlobSet>();
  RE2::Options options;
  options.set_case_sensitive(false);
  options.set_log_errors(false);
  // Lets `.` cross a line feed, which a file name may contain.
  options.set_dot_nl(true);
  auto pattern = std::make_unique<RE2>(alternatives, options);
  if (!pattern->ok()) return fail(error::kInvalidGlob, pattern->error());
  return std::optional<GlobSet>(GlobSet(std::move(pattern)));
}

}  // namespace ovek
