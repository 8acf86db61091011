/*
 * Checks what a built search pattern finds, which queries are refused and with what message, how
 * capture groups are numbered, and what the line filter and required text hold. The table tests
 * build a pattern with build_search_regex, stop if that fails, and compare its behaviour with the
 * expected value of each row. The matches helper walks a text by calling find repeatedly, handing
 * it an AsciiLines made from that same text. AsciiLines and is_word_char also have direct tests.
 * Byte escapes spell UTF-8, so offsets count bytes, not characters.
 */
#include <gtest/gtest.h>

#include <re2/re2.h>

#include <string>
#include <vector>

#include "ovek/regex.h"

namespace ovek {
namespace {

// Every match of the query in `text`, left to right, as text.
std::vector<std::string> matches(const SearchRegex& regex, std::string_view text) {
  std::vector<std::string> found;
  RegexMatch match;
  // One AsciiLines serves the whole walk. It has to be made from the text that find searches,
  // since both work with byte offsets into it.
  AsciiLines ascii(text);
  std::size_t from = 0;
  // The start may equal the size, so an empty match at the very end still counts; one step further
  // ends the walk.
  while (from <= text.size() && regex.find(text, from, match, false, ascii)) {
    found.emplace_back(text.substr(match.start, match.end - match.start));
    // An empty match would be found again from its own end, so the walk then moves one byte past
    // its start. In "dog catdog cat" the match at 0-3 simply sends the next find to 3.
    from = match.end > match.start ? match.end : match.start + 1;
  }
  return found;
}

struct Case {
  const char* query;
  bool case_sensitive;
  // Both ends of a match must be word boundaries, and letters beyond ASCII count as word
  // characters, so caf is not found in café. With foo|foobar the branch foo fails this inside
  // "foobar", and the longer branch has to be taken instead.
  bool whole_word;
  // When false the query is literal text: a.b does not find "axb", and a lone ( is a valid query.
  bool is_regex;
  const char* text;
  std::vector<std::string> expected;
};

TEST(BuildSearchRegex, MatchesWithUnicodeClassesBoundariesAndCaseFolding) {
  // Some literals are split after an escape, as in "\xA0" "bc", because a hex escape takes in
  // every hex digit that follows it.
  const Case cases[] = {
      {"a.b", true, false, false, "a.b axb", {"a.b"}},
      {"a.b", true, false, true, "a.b axb", {"a.b", "axb"}},
      {"cat", true, true, false, "a cat. concat", {"cat"}},
      {"cat|dog", true, true, true, "dog catdog cat", {"dog", "cat"}},
      {"Beta", false, false, false, "beta BETA", {"beta", "BETA"}},
      {"Beta", true, false, false, "beta BETA Beta", {"Beta"}},
      {"\xC3\x89T\xC3\x89", false, false, false, "l'\xC3\xA9t\xC3\xA9", {"\xC3\xA9t\xC3\xA9"}},
      {"est\xC3\xA1", true, true, false, "Ya est\xC3\xA1.", {"est\xC3\xA1"}},
      {"\xC3\xA9t\xC3\xA9", true, true, false, "l'\xC3\xA9t\xC3\xA9", {"\xC3\xA9t\xC3\xA9"}},
      {"caf", true, true, false, "caf\xC3\xA9 caf", {"caf"}},
      {"\\w+", true, false, true, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E, ok_1", {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "ok_1"}},
      {"[\\w]+", true, false, true, "caf\xC3\xA9-x", {"caf\xC3\xA9", "x"}},
      {"[^\\W\\d]+", true, false, true, "ab12\xC3\xA9!", {"ab", "\xC3\xA9"}},
      {"[\\W]+", true, false, true, "a \xE2\x80\x94 b", {" \xE2\x80\x94 "}},
      {"\\d+", true, false, true, "x \xD9\xA3\xD9\xA4 42", {"\xD9\xA3\xD9\xA4", "42"}},
      {"\\s+", true, false, true, "a\xC2\xA0\xE3\x80\x80" "b", {"\xC2\xA0\xE3\x80\x80"}},
      {"[\\S]+", true, false, true, "a\xC2\xA0" "bc", {"a", "bc"}},
      {"\\bword\\b", true, false, true, "\xC3\xA9word word", {"word"}},
      {"\\Bor\\B", true, false, true, "or word", {"or"}},
      {"(?<year>\\d{4})", true, false, true, "in 2024", {"2024"}},
      {"(?P<year>\\d{4})", true, false, true, "in 2024", {"2024"}},
      {"[]a]+", true, false, true, "x]a]", {"]a]"}},
      {"\\Q.*\\E", true, false, true, "a.*b", {".*"}},
      {"kelvin", false, false, false, "KELVIN \xE2\x84\xAA" "elvin", {"KELVIN", "\xE2\x84\xAA" "elvin"}},
      {"(", true, false, false, "a(b", {"("}},
      // A lazy repetition or an alternation can match more than one way at one place.
      {"\\w+?", true, true, true, "abc def", {"abc", "def"}},
      {"\\b\\w+?\\b", true, false, true, "abc def", {"abc", "def"}},
      {"foo|foobar", true, true, true, "a foobar b", {"foobar"}},
      {"foo|foobar", true, true, true, "a foobar b\n\xC3\xA9 foo", {"foobar", "foo"}},
  };
  for (const Case& c : cases) {
    const auto regex = build_search_regex(c.query, c.case_sensitive, c.whole_word, c.is_regex);
    // The loop body below dereferences the result, so a failed build must leave the test here. The
    // streamed text is evaluated only on failure, when error() has something to return.
    ASSERT_TRUE(regex) << c.query << ": " << regex.error();
    EXPECT_EQ(matches(*regex, c.text), c.expected) << c.query << " in " << c.text;
  }
}

TEST(BuildSearchRegex, RejectsWhatDoesNotCompileWithAOneLineDetail) {
  // Lookarounds and backreferences are well-formed in other dialects but RE2 has no support for
  // them; the remaining queries are malformed.
  for (const char* query : {"(", "a{2,1}", "(?=a)", "(?<=a)b", "(?!a)", "(a)\\1", "(?P=name)", "[z-a]", "\\"}) {
    const auto regex = build_search_regex(query, true, false, true);
    ASSERT_FALSE(regex) << query;
    EXPECT_TRUE(regex.error().starts_with("invalidRegex: ")) << regex.error();
    // The prefix alone is not enough: some detail must follow it.
    EXPECT_GT(regex.error().size(), std::string("invalidRegex: ").size()) << query;
    EXPECT_EQ(regex.error().find('\n'), std::string::npos) << query;
  }
  EXPECT_EQ(build_search_regex("(", true, false, true).error(), "invalidRegex: missing ): (");
}

TEST(BuildSearchRegex, CaptureGroupsKeepTheirNumbersAroundBoundaryMarkers) {
  const auto regex = build_search_regex("\\b(?<key>\\w+)=(\\w+)\\b", true, false, true);
  ASSERT_TRUE(regex) << regex.error();
  // Group 0, the whole match, is included: 3 is that group plus key and the unnamed one after the
  // equals sign.
  EXPECT_EQ(regex->group_count(), 3u);
  EXPECT_EQ(regex->named_group("key"), 1);
  EXPECT_EQ(regex->named_group("missing"), -1);
  // A line beyond ASCII is matched with the marker groups, an ASCII one without.
  for (const auto& [key, value] : {std::pair{"k\xC3\xA9y", "v\xC3\xA4l"}, std::pair{"key", "val"}}) {
    const std::string text = std::string("set ") + key + "=" + value + " now";
    RegexMatch match;
    AsciiLines ascii(text);
    // The fourth argument is true here because the group texts are read below; matches passes
    // false and uses only the start and end.
    ASSERT_TRUE(regex->find(text, 0, match, true, ascii)) << text;
    ASSERT_EQ(match.groups.size(), 3u);
    EXPECT_EQ(match.groups[0], std::string(key) + "=" + value);
    EXPECT_EQ(match.groups[1], key);
    EXPECT_EQ(match.groups[2], value);
  }
}

TEST(AsciiLines, TellsWhetherTheLinesAroundARangeArePureAscii) {
  // Lines: "ab" at 0-1, "c\xC3\xA9" at 3-5, "de" at 7-8; line feeds at 2 and 6.
  const std::string text = "ab\nc\xC3\xA9\nde";
  AsciiLines lines(text);
  // A range touches a line even at its line feed or at an empty position. So 0-2 stays on the
  // first line, 0-3 reaches the start of the second and is not ASCII, and 6-6 still belongs to the
  // second. The same object is asked about 1 and 4 after 9, so answers must not depend on
  // ascending order.
  const struct {
    std::size_t from;
    std::size_t to;
    bool ascii;
  } asks[] = {{0, 2, true}, {0, 3, false}, {2, 8, false}, {6, 6, false}, {7, 9, true}, {9, 9, true}, {1, 1, true}, {4, 4, false}};
  for (const auto& ask : asks) EXPECT_EQ(lines.all_ascii(ask.from, ask.to), ask.ascii) << ask.from << "-" << ask.to;
}

TEST(BuildSearchRegex, TheLineFilterFindsEveryLineThatHasAMatch) {
  const struct {
    const char* query;
    const char* buffer;
  } cases[] = {
      {"a$", "xa\r\nb"},
      {"^b", "a\nb"},
      {"\\Ab", "a\nb"},
      {"a\\z", "a\r\nb"},
      {"caf\\b", "caf\xC3\xA9\ncaf"},
  };
  for (const auto& c : cases) {
    const auto regex = build_search_regex(c.query, true, false, true);
    ASSERT_TRUE(regex) << c.query;
    // The filter runs over a whole buffer, yet anchors must act on each line: \Ab has to hit the
    // second line of "a\nb", and a$ has to hit before "\r\n". Only missed lines are tested here,
    // not lines the filter might report in excess.
    EXPECT_TRUE(RE2::PartialMatch(c.buffer, regex->line_filter())) << c.query;
  }
}

TEST(BuildSearchRegex, TheRequiredTextIsInEveryMatch) {
  const struct {
    const char* query;
    bool case_sensitive;
    // Text in lower case that each match contains once lowered, or empty when none is offered. Of
    // foo and barbaz the longer run is expected, and ab\d+|cd gives none because its branches
    // share nothing. Ignoring case drops the k of kitchen, since the Kelvin sign U+212A folds to k
    // and is not ASCII.
    const char* required;
  } cases[] = {
      {"[A-Z]{3}-\\d{3,}", true, "-"},
      {"[A-Z]{3}-[0-9]{3,}", true, "-"},
      {"foo\\d+barbaz", true, "barbaz"},
      {"ab\\d+|cd", true, ""},
      {"Zan[a-z]+", true, "zan"},
      {"kitchen", false, "itchen"},
      {"(?i)kelvin", true, "elvin"},
      {"ask", false, ""},
      {"\\w+", true, ""},
  };
  for (const auto& c : cases) {
    const auto regex = build_search_regex(c.query, c.case_sensitive, false, true);
    ASSERT_TRUE(regex) << c.query;
    EXPECT_EQ(regex->required_ascii(), c.required) << c.query;
  }
}

TEST(IsWordChar, FollowsTheUnicodeWordProperty) {
  // Beyond letters and digits the property takes in a combining accent (U+0301), an Arabic digit
  // (U+0663), a connector (U+203F) and the zero width joiner (U+200D).
  for (const char32_t word : {U'a', U'Z', U'0', U'_', U'\u00E9', U'\u65E5', U'\u0301', U'\u0663', U'\u203F', U'\u200D'}) {
    EXPECT_TRUE(is_word_char(word)) << static_cast<unsigned>(word);
  }
  for (const char32_t other : {U' ', U'-', U'.', U'\'', U'\u00A0', U'\u2014', U'\U0001F600'}) {
    EXPECT_FALSE(is_word_char(other)) << static_cast<unsigned>(other);
  }
}

}  // namespace
}  // namespace ovek
