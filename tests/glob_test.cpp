/*
 * Checks how a comma-separated text of glob patterns becomes a path filter, and which paths that
 * filter selects. The result of build_glob_set has two layers: the outer one tells whether the
 * text could be parsed, the inner one whether it held any pattern at all. Tests therefore check
 * the outer layer before they look inside.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ovek/glob.h"

namespace ovek {
namespace {

TEST(BuildGlobSet, TextWithoutPatternsIsNoFilter) {
  // The bytes E3 80 80 are the ideographic space U+3000, so trimming covers more than ASCII
  // blanks. A lone `/` also counts as empty.
  for (const char* text : {"", ",, ,", " \t, /,\xE3\x80\x80"}) {
    const auto set = build_glob_set(text);
    ASSERT_TRUE(set) << text;
    EXPECT_FALSE(*set) << text;
  }
}

TEST(BuildGlobSet, MatchesWholePathsTailsAndFoldersCaseInsensitively) {
  const struct {
    const char* globs;
    std::vector<std::string> selected;
    std::vector<std::string> passed_over;
  } cases[] = {
      {" docs/ , *.MD ", {"notes/Readme.md", "docs/x.txt", "a/docs/b/c.txt", "docs"}, {"x.txt", "documents/x.txt"}},
      {"*.md", {"a.md", "deep/er/b.MD"}, {"a.md.txt", "md"}},
      {"a/*.md", {"a/x.md", "top/a/x.md"}, {"a/b/x.md", "ba/x.md"}},
      {"?.txt", {"x.txt", "d/y.txt"}, {"xy.txt", ".txt"}},
      {"**/b/*.md", {"b/x.md", "a/c/b/x.md"}, {"b/c/x.md"}},
      {"a/**/z.md", {"a/z.md", "a/b/c/z.md"}, {"ab/z.md"}},
      {"[ab]*.md", {"alpha.md", "Beta.md"}, {"c.md"}},
      {"[!ab]?.md", {"cd.md"}, {"ad.md", "c.md"}},
      {"[a-c]1.md", {"b1.md"}, {"d1.md"}},
      {"*.{md}", {"x.md"}, {"x.txt"}},
      {"\\*.md", {"*.md"}, {"x.md"}},
      {"\xC3\xA9t\xC3\xA9.md", {"\xC3\x89T\xC3\x89.md"}, {"ete.md"}},
      {"a+b(1).md", {"a+b(1).md"}, {"aab1.md"}},
  };
  for (const auto& c : cases) {
    const auto set = build_glob_set(c.globs);
    ASSERT_TRUE(set && *set) << c.globs;
    for (const auto& path : c.selected) EXPECT_TRUE((*set)->matches(path)) << c.globs << " should select " << path;
    for (const auto& path : c.passed_over) EXPECT_FALSE((*set)->matches(path)) << c.globs << " should skip " << path;
  }
}

TEST(BuildGlobSet, ReportsEachProblemWithTheTrimmedPiece) {
  // The text is split at commas before braces are read, so `{a,b}` yields the piece `{a` and an
  // unclosed group. One bad piece fails the whole text, even after a good one such as `ok.md`.
  const struct {
    const char* globs;
    const char* error;
  } cases[] = {
      {"a**", "error parsing glob 'a**': invalid use of **; must be one path component"},
      {"**b/c", "error parsing glob '**b/c': invalid use of **; must be one path component"},
      {" [ab ", "error parsing glob '[ab': unclosed character class; missing ']'"},
      {"[z-a]", "error parsing glob '[z-a]': invalid character range"},
      {"a}", "error parsing glob 'a}': unopened alternate group; missing '{' (maybe escape '}' with '[}]'?)"},
      {"{a,b}", "error parsing glob '{a': unclosed alternate group; missing '}' (maybe escape '{' with '[{]'?)"},
      {"{a{b}}", "error parsing glob '{a{b}}': nested alternate groups are not allowed"},
      {"ok.md, x\\", "error parsing glob 'x\\': dangling '\\'"},
  };
  for (const auto& c : cases) {
    const auto set = build_glob_set(c.globs);
    ASSERT_FALSE(set) << c.globs;
    EXPECT_EQ(set.error(), std::string("invalidGlob: ") + c.error);
  }
}

}  // namespace
}  // namespace ovek
