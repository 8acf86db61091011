/*
 * Builds a search query into RE2 patterns with Unicode classes and runs it over text.
 * build_search_regex quotes a literal query, lets translate write three variants of the pattern,
 * compiles them and works out text that a match must contain. RE2's own \b knows only ASCII word
 * characters, so find uses the variant with \b on lines that AsciiLines reports as ASCII, and
 * otherwise calls find_marked, which checks the boundary positions itself. Group numbers differ
 * between the variants, so translate counts groups as it writes. Text is expected to be valid
 * UTF-8.
 */
#include "ovek/regex.h"

#include <re2/filtered_re2.h>
#include <re2/re2.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace ovek {
namespace {

// Inside brackets, without the brackets.
constexpr std::string_view kWordItems = R"(\p{L}\p{M}\p{Nd}\p{Pc}\x{200C}\x{200D})";
constexpr std::string_view kSpaceItems =
    R"(\t-\r\x20\x{85}\x{A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000})";
// The exact complement of kSpaceItems, written out for \S inside brackets. A change to one list
// needs the matching change in the other.
constexpr std::string_view kNonSpaceItems =
    R"(\x00-\x08\x0E-\x1F\x21-\x{84}\x{86}-\x{9F}\x{A1}-\x{167F}\x{1681}-\x{1FFF}\x{200B}-\x{2027})"
    R"(\x{202A}-\x{202E}\x{2030}-\x{205E}\x{2060}-\x{2FFF}\x{3001}-\x{10FFFF})";

// Picks the sequence length by the size of the code point and spreads its bits, six to a
// continuation byte: U+200C becomes E2 80 8C. Surrogates are not filtered here, so the caller has
// to leave them out.
void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

void append_range(std::string& out, char32_t first, char32_t last) {
  // The longest output, "\x{10FFFF}-\x{10FFFF}", takes 21 characters and a terminator, so it fits.
  char buffer[32];
  const int length = first == last ? std::snprintf(buffer, sizeof buffer, "\\x{%X}", static_cast<unsigned>(first))
                                   : std::snprintf(buffer, sizeof buffer, "\\x{%X}-\\x{%X}",
                                                   static_cast<unsigned>(first), static_cast<unsigned>(last));
  out.append(buffer, static_cast<std::size_t>(length));
}

RE2::Options options(bool case_sensitive) {
  RE2::Options result;
  result.set_case_sensitive(case_sensitive);
  result.set_log_errors(false);
  // A pattern that needs more than 64 MiB once compiled fails with ok() false, like a syntax
  // error. Wide Unicode classes, such as the list from non_word_items, make programs large.
  result.set_max_mem(64 << 20);
  return result;
}

const RE2& word_char_pattern() {
  static const RE2 pattern("[" + std::string(kWordItems) + "]", options(true));
  return pattern;
}

// \W inside brackets: RE2 cannot negate a union there, so it gets the
// explicit complement of the word ranges, computed once.
const std::string& non_word_items() {
  // Writes all code points in order into one string, lets RE2 find the runs of word characters and
  // records the gaps between them. The first run is "0" to "9", which gives \x{0}-\x{2F}; the next
  // is "A" to "Z", which gives \x{3A}-\x{40}. Being a static, the list is built on first use and
  // then kept.
  static const std::string items = [] {
    std::string every;
    for (char32_t code_point = 0; code_point <= 0x10FFFF; ++code_point) {
      // Surrogates have no valid UTF-8 form, so they cannot stand in the text RE2 scans.
      if (code_point < 0xD800 || code_point > 0xDFFF) append_utf8(every, code_point);
    }
    const RE2 runs("[" + std::string(kWordItems) + "]+", options(true));
    std::string out;
    char32_t next = 0;
    std::size_t from = 0;
    re2::StringPiece run;
    while (runs.Match(every, from, every.size(), RE2::UNANCHORED, &run, 1)) {
      const std::size_t start = static_cast<std::size_t>(run.data() - every.data());
      std::size_t length = 0;
      const char32_t first = decode_utf8_at(every, start, length);
      // The run ends on the last byte of a character; stepping back over continuation bytes finds
      // where that character starts, so it can be decoded.
      std::size_t last_start = start + run.size() - 1;
      while ((static_cast<unsigned char>(every[last_start]) & 0xC0) == 0x80) --last_start;
      const char32_t last = decode_utf8_at(every, last_start, length);
      if (first > next) append_range(out, next, first - 1);
      next = last + 1;
      from = start + run.size();
    }
    // The gap after the last run has no run behind it to close it in the loop.
    if (next <= 0x10FFFF) append_range(out, next, 0x10FFFF);
    return out;
  }();
  return items;
}

// The variants written side by side. `exact` holds an empty capturing group in place of a word
// boundary, `ascii` keeps \b and \B, and `filter` drops boundaries and anchors at any line, so it
// can accept lines that `exact` refuses. The group numbers are those of `exact`; `boundary_groups`
// and `boundary_wanted` run in parallel, and `user_groups` starts with 0 for the whole match.
struct Translation {
  std::string exact;
  std::string filter;
  std::string ascii;
  std::vector<int> boundary_groups;
  std::vector<bool> boundary_wanted;
  std::vector<int> user_groups{0};
};

void emit(Translation& out, std::string_view text) {
  out.exact += text;
  out.filter += text;
  out.ascii += text;
}

// For anchors, where `filter` gets a different text from the caller. Leaving that second step out
// would drop the anchor from `filter` alone.
void emit_exact(Translation& out, std::string_view text) {
  out.exact += text;
  out.ascii += text;
}

// True for "(?<name>", false for the lookbehinds "(?<=" and "(?<!", which are passed on unchanged
// for RE2 to refuse.
bool is_group_name_start(std::string_view pattern, std::size_t i) {
  return i + 2 < pattern.size() && pattern[i + 1] == '?' && pattern[i + 2] == '<' &&
         (i + 3 >= pattern.size() || (pattern[i + 3] != '=' && pattern[i + 3] != '!'));
}

// Rewrites the query into RE2's dialect with Unicode classes (see regex.h);
// anything RE2 does not accept is left for RE2 to reject with its own words.
Translation translate(std::string_view pattern) {
  Translation out;
  // Counts the capturing groups written to `exact`, markers included. It must grow in the order of
  // the opening brackets, as RE2 numbers them, or later lookups read the wrong group.
  int groups = 0;
  bool in_class = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\' && i + 1 < pattern.size()) {
      const char next = pattern[++i];
      if (next == 'Q') {
        // The quoted part is escaped at once, so a "(" in "\Q(a)\E" is not counted as a group.
        // Without a closing \E the rest of the pattern is literal.
        const std::size_t end = pattern.find("\\E", i + 1);
        const std::size_t stop = end == std::string_view::npos ? pattern.size() : end;
        emit(out, RE2::QuoteMeta(pattern.substr(i + 1, stop - i - 1)));
        i = end == std::string_view::npos ? pattern.size() : end + 1;
        continue;
      }
      if (in_class) {
        switch (next) {
          case 'w': emit(out, kWordItems); break;
          case 'W': emit(out, non_word_items()); break;
          case 'd': emit(out, R"(\p{Nd})"); break;
          case 'D': emit(out, R"(\P{Nd})"); break;
          case 's': emit(out, kSpaceItems); break;
          case 'S': emit(out, kNonSpaceItems); break;
          // Both characters are passed on together, so the "]" of "\]" does not end the class.
          default: emit(out, pattern.substr(i - 1, 2));
        }
        continue;
      }
      switch (next) {
        case 'w': emit(out, "[" + std::string(kWordItems) + "]"); break;
        case 'W': emit(out, "[^" + std::string(kWordItems) + "]"); break;
        case 'd': emit(out, R"(\p{Nd})"); break;
        case 'D': emit(out, R"(\P{Nd})"); break;
        case 's': emit(out, "[" + std::string(kSpaceItems) + "]"); break;
        case 'S': emit(out, "[^" + std::string(kSpaceItems) + "]"); break;
        case 'b':
        case 'B':
          // The empty group matches anywhere and records its position for find_marked. "\b(a)\b"
          // becomes "()(a)()" with boundary groups 1 and 3 and user groups 0 and 2. `filter` gets
          // a group that does not capture.
          out.exact += "()";
          out.filter += "(?:)";
          out.ascii += pattern.substr(i - 1, 2);
          out.boundary_groups.push_back(++groups);
          out.boundary_wanted.push_back(next == 'b');
          break;
        case 'A':
          emit_exact(out, R"(\A)");
          out.filter += "(?m:^)";
          break;
        case 'z':
          emit_exact(out, R"(\z)");
          // `filter` may run over several lines, so the end of the text becomes the end of any
          // line, with an optional carriage return before it.
          out.filter += "(?m:\\r?$)";
          break;
        default: emit(out, pattern.substr(i - 1, 2));
      }
      continue;
    }
    if (in_class) {
      // A named class such as "[:alpha:]" is copied whole; otherwise its "]" would be taken for
      // the end of the outer class.
      if (c == '[' && i + 1 < pattern.size() && pattern[i + 1] == ':') {
        const std::size_t end = pattern.find(":]", i + 2);
        if (end != std::string_view::npos) {
          emit(out, pattern.substr(i, end + 2 - i));
          i = end + 1;
          continue;
        }
      }
      if (c == ']') in_class = false;
      emit(out, pattern.substr(i, 1));
      continue;
    }
    switch (c) {
      case '[':
        in_class = true;
        emit(out, "[");
        if (i + 1 < pattern.size() && pattern[i + 1] == '^') emit(out, pattern.substr(++i, 1));
        // A "]" right after the opening bracket is a member, not the end.
        if (i + 1 < pattern.size() && pattern[i + 1] == ']') emit(out, pattern.substr(++i, 1));
        break;
      case '(':
        // RE2's older spelling of a named group is written instead, and `i` skips the "?<" that it
        // replaces.
        if (is_group_name_start(pattern, i)) {
          emit(out, "(?P<");
          i += 2;
          out.user_groups.push_back(++groups);
        } else if (i + 1 < pattern.size() && pattern[i + 1] == '?') {
          // Of the groups that open with "(?", only the named form captures. Flags and "(?:" must
          // not raise the count.
          if (i + 3 < pattern.size() && pattern[i + 2] == 'P' && pattern[i + 3] == '<') {
            out.user_groups.push_back(++groups);
          }
          emit(out, "(");
        } else {
          emit(out, "(");
          out.user_groups.push_back(++groups);
        }
        break;
      case '^':
        emit_exact(out, "^");
        out.filter += "(?m:^)";
        break;
      case '$':
        emit_exact(out, "$");
        // A line's text excludes the carriage return of a CRLF ending.
        out.filter += "(?m:\\r?$)";
        break;
      // Copies single bytes, which keeps multi-byte characters whole: their bytes are all 0x80 or
      // above and cannot equal a syntax character tested here.
      default: emit(out, pattern.substr(i, 1));
    }
  }
  return out;
}

std::string one_line(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

bool is_word_before(std::string_view text, std::size_t byte_offset) {
  if (byte_offset == 0) return false;
  std::size_t start = byte_offset - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  std::size_t length = 0;
  return is_word_char(decode_utf8_at(text, start, length));
}

bool is_word_at(std::string_view text, std::size_t byte_offset) {
  if (byte_offset >= text.size()) return false;
  std::size_t length = 0;
  return is_word_char(decode_utf8_at(text, byte_offset, length));
}

// Needs an offset before the end of the text, because the lead byte is read to find the length.
std::size_t next_char(std::string_view text, std::size_t byte_offset) {
  std::size_t length = 1;
  decode_utf8_at(text, byte_offset, length);
  return byte_offset + length;
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string ascii_lower(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

// RE2 folds "k" to U+212A KELVIN SIGN and "s" to U+017F LONG S, which an
// ASCII search ignoring case would not find.
bool folds_beyond_ascii(std::string_view lowered) {
  return lowered.find_first_of("ks") != std::string_view::npos;
}

// Whether an inline flag group such as "(?i)" or "(?si:" may turn on case folding.
bool has_inline_case_flag(std::string_view pattern) {
  for (std::size_t at = pattern.find("(?"); at != std::string_view::npos; at = pattern.find("(?", at + 2)) {
    for (std::size_t k = at + 2; k < pattern.size() && pattern[k] != ':' && pattern[k] != ')'; ++k) {
      if (pattern[k] == 'i') return true;
    }
  }
  return false;
}

// The longest ASCII text every match must contain: an atom of RE2's
// prefilter that the filter cannot pass without (atoms are lower case),
// or, where case folds reach beyond ASCII, a piece of one between its
// "k"s and "s"s. A short piece cut from a longer atom is too common in
// text to be worth looking for first.
std::string required_ascii_of(const std::string& pattern, bool case_sensitive) {
  // The 1 is the shortest atom kept, so even a single required character can be found.
  re2::FilteredRE2 prefilter(1);
  int id = 0;
  if (prefilter.Add(pattern, options(case_sensitive), &id) != RE2::NoError) return {};
  std::vector<std::string> atoms;
  prefilter.Compile(&atoms);
  const bool folds = !case_sensitive || has_inline_case_flag(pattern);
  constexpr std::size_t kShortestPiece = 3;
  std::string best;
  std::vector<int> others;
  std::vector<int> passing;
  for (std::size_t a = 0; a < atoms.size(); ++a) {
    // Tests atom `a` by pretending that all the others were found. If the pattern can still pass,
    // `a` is not required: for "foo|bar" either atom is enough alone, so the result stays empty,
    // while "foo.*barn" needs both and the longer "barn" wins.
    others.clear();
    for (std::size_t b = 0; b < atoms.size(); ++b) {
      if (b != a) others.push_back(static_cast<int>(b));
    }
    prefilter.AllPotentials(others, &passing);
    if (!passing.empty() || !is_ascii(atoms[a])) continue;
    const std::string_view atom = atoms[a];
    if (!folds || !folds_beyond_ascii(atom)) {
      if (atom.size() > best.size()) best = atom;
      continue;
    }
    // With case folding, "task_list" splits into "ta", an empty piece, "_li" and "t"; only "_li"
    // reaches three characters. Any piece of a required atom is required too.
    for (std::size_t from = 0; from < atom.size();) {
      const std::size_t stop = std::min(atom.find_first_of("ks", from), atom.size());
      if (stop - from >= kShortestPiece && stop - from > best.size()) best = atom.substr(from, stop - from);
      from = stop + 1;
    }
  }
  return best;
}

}  // namespace

// The ends of the text count as non-word, so there is a boundary before a word character at offset
// 0 and none in an empty text.
bool is_word_boundary(std::string_view text, std::size_t byte_offset) {
  return is_word_before(text, byte_offset) != is_word_at(text, byte_offset);
}

bool is_word_char(char32_t code_point) {
  if (code_point < 0x80) {
    return (code_point >= 'a' && code_point <= 'z') || (code_point >= 'A' && code_point <= 'Z') ||
           (code_point >= '0' && code_point <= '9') || code_point == '_';
  }
  // ASCII has been answered above without RE2; the rest is encoded again and tested against the
  // same class that \w uses.
  std::string encoded;
  append_utf8(encoded, code_point);
  return RE2::FullMatch(encoded, word_char_pattern());
}

// Decodes the character that starts at `byte_offset`, which must be inside the text and on a lead
// byte. It does not validate: malformed input gives some value, but `length` is at least 1 and
// stays within the text, so callers that step by it move forward.
char32_t decode_utf8_at(std::string_view text, std::size_t byte_offset, std::size_t& length) {
  const auto lead = static_cast<unsigned char>(text[byte_offset]);
  std::size_t count = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  // A sequence cut off by the end of the text is shortened, so no byte beyond it is read.
  count = std::min(count, text.size() - byte_offset);
  length = count;
  if (count == 1) return lead;
  // Keeps the payload bits of the lead byte: the mask is 0x1F for two bytes, 0x0F for three and
  // 0x07 for four. C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
  char32_t code_point = lead & (0x3F >> (count - 1));
  for (std::size_t k = 1; k < count; ++k) {
    code_point = (code_point << 6) | (static_cast<unsigned char>(text[byte_offset + k]) & 0x3F);
  }
  return code_point;
}

namespace {

// The first byte beyond ASCII at or after `from`, or npos; eight bytes at a time.
std::size_t first_non_ascii(std::string_view text, std::size_t from) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  std::size_t at = from;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t chunk = 0;
    // memcpy reads at any alignment, and the mask is the same in all eight bytes, so byte order
    // does not matter.
    std::memcpy(&chunk, text.data() + at, 8);
    if ((chunk & kHighBits) != 0) break;
  }
  // Finds the exact byte in the chunk that stopped the loop above, or checks the last few bytes
  // that do not fill a chunk.
  for (; at < text.size(); ++at) {
    if (static_cast<unsigned char>(text[at]) >= 0x80) return at;
  }
  return std::string_view::npos;
}

// Offsets come from pointer differences, so `found` must point into this same `text`.
// `user_groups` has to belong to the pattern that produced `found`, since the variants number
// their groups differently.
void take_match(std::string_view text, const re2::StringPiece* found, const std::vector<int>& user_groups,
                bool with_groups, RegexMatch& match) {
  match.start = static_cast<std::size_t>(found[0].data() - text.data());
  match.end = match.start + found[0].size();
  match.groups.clear();
  if (!with_groups) return;
  for (const int index : user_groups) {
    const re2::StringPiece& group = found[static_cast<std::size_t>(index)];
    // A group that took no part still gets an entry, so positions in `groups` stay in line with
    // `user_groups`.
    match.groups.emplace_back(group.data(), group.size());
  }
}

}  // namespace

// Tells whether the lines touched by `from` to `to` are pure ASCII, remembering the next line that
// is not. In "ab\né\ncd" that line spans offsets 3 to 5: (0, 1) is true, (3, 4) is false, and (6,
// 7) scans on, finds nothing more and is true.
bool AsciiLines::all_ascii(std::size_t from, std::size_t to) {
  // The remembered line is valid only while `from` does not go back; a smaller value starts the
  // scan over.
  if (from < last_from_) *this = AsciiLines(text_);
  last_from_ = from;
  while (!has_other_ || other_end_ < from) {
    const std::size_t at = first_non_ascii(text_, scanned_);
    if (at == std::string_view::npos) {
      scanned_ = text_.size();
      has_other_ = false;
      return true;
    }
    const auto offset = [this](const void* byte) {
      return static_cast<std::size_t>(static_cast<const char*>(byte) - text_.data());
    };
    const void* feed_before = memrchr(text_.data() + scanned_, '\n', at - scanned_);
    // `scanned_` is itself the start of a line, so with no line feed in between the line begins
    // there.
    other_start_ = feed_before == nullptr ? scanned_ : offset(feed_before) + 1;
    const void* feed_after = std::memchr(text_.data() + at, '\n', text_.size() - at);
    other_end_ = feed_after == nullptr ? text_.size() : offset(feed_after);
    has_other_ = true;
    scanned_ = std::min(other_end_ + 1, text_.size());
  }
  // A `from` inside the remembered line gives false even if its non-ASCII bytes lie before `from`,
  // as a boundary test there may look at them.
  return other_start_ > to;
}

SearchRegex::SearchRegex(SearchRegexParts parts) : parts_(std::move(parts)) {}
SearchRegex::SearchRegex(SearchRegex&&) noexcept = default;
SearchRegex& SearchRegex::operator=(SearchRegex&&) noexcept = default;
SearchRegex::~SearchRegex() = default;

// Turns RE2's group number in `exact` into a position in `user_groups`, which is also the position
// in a match's `groups`. In "\b(?<x>a)" the group is number 2 in `exact` but position 1 here. An
// unknown name gives -1.
int SearchRegex::named_group(std::string_view name) const {
  const auto& named = parts_.exact->NamedCapturingGroups();
  const auto found = named.find(std::string(name));
  if (found == named.end()) return -1;
  const auto position = std::find(parts_.user_groups.begin(), parts_.user_groups.end(), found->second);
  return static_cast<int>(position - parts_.user_groups.begin());
}

bool SearchRegex::find(std::string_view text, std::size_t from, RegexMatch& match, bool with_groups,
                       AsciiLines& lines) const {
  // On pure ASCII lines RE2's own \b and \B are the Unicode ones, so RE2
  // alone is exact there, however many ways the query could match at one
  // place. Its answer is taken when every line from `from` to the end of
  // its match is ASCII (a pattern that matches across lines is judged by
  // those lines only).
  if (parts_.ascii_exact && lines.all_ascii(from, from)) {
    const int wanted = with_groups ? parts_.ascii_exact->NumberOfCapturingGroups() + 1 : 1;
    re2::StringPiece whole;
    std::vector<re2::StringPiece> groups(wanted > 1 ? static_cast<std::size_t>(wanted) : 0);
    re2::StringPiece* found = wanted > 1 ? groups.data() : &whole;
    const bool matched = parts_.ascii_exact->Match(text, from, text.size(), RE2::UNANCHORED, found, wanted);
    // Finding nothing is an answer about all the remaining text, so it stands only if the rest is
    // ASCII to the end; otherwise find_marked searches again from the same place.
    const std::size_t to =
        matched ? static_cast<std::size_t>(found[0].data() - text.data()) + found[0].size() : text.size();
    if (lines.all_ascii(from, to)) {
      if (matched) take_match(text, found, parts_.ascii_user_groups, with_groups, match);
      return matched;
    }
  }
  return find_marked(text, from, match, with_groups);
}

// Takes RE2's candidates from left to right and accepts the first whose markers all agree with the
// wanted boundaries. For the whole word "a" in "éa a", the candidate at byte 2 is refused because
// "é" is a word character, and the one at byte 4 is accepted.
bool SearchRegex::find_marked(std::string_view text, std::size_t from, RegexMatch& match, bool with_groups) const {
  // The markers must be fetched even when the caller wants no groups, or the boundaries could not
  // be checked.
  const int wanted = with_groups || !parts_.boundary_groups.empty() ? parts_.exact->NumberOfCapturingGroups() + 1 : 1;
  // Search calls this once per candidate line, mostly for the whole match
  // alone, which needs no allocation.
  re2::StringPiece whole;
  std::vector<re2::StringPiece> groups(wanted > 1 ? static_cast<std::size_t>(wanted) : 0);
  re2::StringPiece* found = wanted > 1 ? groups.data() : &whole;
  while (from <= text.size()) {
    if (!parts_.exact->Match(text, from, text.size(), RE2::UNANCHORED, found, wanted)) return false;
    const auto start = static_cast<std::size_t>(found[0].data() - text.data());
    // Elsewhere each \b or \B is an empty group whose position is checked
    // with Unicode word characters. A refused candidate moves the search
    // one character on, so where the pattern could match differently at
    // the same place (\b after a lazy repetition, or inside an alternation
    // or a repetition) that other way is missed on such lines; a literal
    // query with "whole word" has only one way and is exact.
    bool accepted = true;
    for (std::size_t k = 0; k < parts_.boundary_groups.size() && accepted; ++k) {
      const re2::StringPiece& marker = found[static_cast<std::size_t>(parts_.boundary_groups[k])];
      // The marker sits in a branch the match did not take, so it sets no condition.
      if (marker.data() == nullptr) continue;
      const auto at = static_cast<std::size_t>(marker.data() - text.data());
      accepted = is_word_boundary(text, at) == parts_.boundary_wanted[k];
    }
    if (accepted) {
      take_match(text, found, parts_.user_groups, with_groups, match);
      return true;
    }
    // An empty candidate at the very end leaves no character to step over.
    if (start >= text.size()) return false;
    from = next_char(text, start);
  }
  return false;
}

namespace {

// An empty result means that no such text is known, not that nothing can match. Ignoring case, the
// literal "Main" gives "main", while "task" gives nothing because of its "s" and "k". A
// case-sensitive literal is covered by `exact_bytes` instead.
std::string required_ascii(std::string_view query, bool case_sensitive, bool is_regex, const std::string& exact) {
  if (is_regex) return required_ascii_of(exact, case_sensitive);
  if (case_sensitive || !is_ascii(query)) return {};
  std::string lowered = ascii_lower(query);
  return folds_beyond_ascii(lowered) ? std::string() : lowered;
}

}  // namespace

Result<SearchRegex> build_search_regex(std::string_view query, bool case_sensitive, bool whole_word, bool is_regex) {
  // Quoting also keeps translate from seeing syntax in a literal query: "\d" becomes "\\d", which
  // it reads as an escaped backslash and a plain "d".
  std::string text = is_regex ? std::string(query) : RE2::QuoteMeta(query);
  // The group keeps alternatives together; without it "a|b" would have one boundary on each branch
  // instead of both.
  if (whole_word) text = "\\b(?:" + text + ")\\b";
  Translation translation = translate(text);
  SearchRegexParts parts;
  parts.exact = std::make_unique<RE2>(translation.exact, options(case_sensitive));
  if (!parts.exact->ok()) return fail(error::kInvalidRegex, one_line(parts.exact->error()));
  parts.line_filter = std::make_unique<RE2>(translation.filter, options(case_sensitive));
  if (!parts.line_filter->ok()) return fail(error::kInvalidRegex, one_line(parts.line_filter->error()));
  // Without boundaries this variant would equal `exact`, so it stays null and find goes straight
  // to find_marked.
  if (!translation.boundary_groups.empty()) {
    parts.ascii_exact = std::make_unique<RE2>(translation.ascii, options(case_sensitive));
    if (!parts.ascii_exact->ok()) return fail(error::kInvalidRegex, one_line(parts.ascii_exact->error()));
  }
  // Without the marker groups before it, each of the query's groups has a smaller number.
  for (const int group : translation.user_groups) {
    const auto markers_before = std::count_if(translation.boundary_groups.begin(), translation.boundary_groups.end(),
                                              [group](int marker) { return marker < group; });
    // For "\b(a)\b" the user's group is 2 in `exact` with one marker before it, so it is 1 in the
    // ASCII pattern.
    parts.ascii_user_groups.push_back(group - static_cast<int>(markers_before));
  }
  parts.required_ascii = required_ascii(query, case_sensitive, is_regex, translation.exact);
  // The lists are moved out only now, as the loop above still reads them.
  parts.boundary_groups = std::move(translation.boundary_groups);
  parts.boundary_wanted = std::move(translation.boundary_wanted);
  parts.user_groups = std::move(translation.user_groups);
  parts.is_literal = !is_regex;
  parts.whole_word = whole_word;
  if (!is_regex && case_sensitive) parts.exact_bytes = std::string(query);
  return SearchRegex(std::move(parts));
}

}  // namespace ovek
