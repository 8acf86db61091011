/*
 * Checks the search_in_folder command from request to answer, on small folders made for each test.
 * A test writes files into tree_, calls open_root, and then asks through raw, which goes through
 * lib::dispatch and returns the text as sent, or through search, which parses that text.
 * searched_files reduces an answer to its relative paths in the order given. The cases cover
 * matching within lines, context lines, the match cap, files passed over, and path filters. The
 * last test uses no fixture and calls the folder walk directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fake_app.h"
#include "lib/commands.h"
#include "ovek/search.h"
#include "temp_tree.h"
#include "unprivileged.h"

namespace ovek {
namespace {

using lib::Json;
using testing::TempTree;

// The defaults describe a case-sensitive search for literal text with no path filters; a test
// names just the fields it changes.
struct Options {
  bool case_sensitive = true;
  bool whole_word = false;
  bool is_regex = false;
  std::string include{};
  std::string exclude{};
  bool show_hidden = false;
};

class Search : public ::testing::Test {
 protected:
  // Until this runs the state has no workspace and searches answer noWorkspace. Files may still be
  // written or replaced afterwards, because later searches read the folder again.
  void open_root() { **state_.root.lock() = tree_.root(); }

  // The answer's text as sent, or "error: <text>".
  std::string raw(const std::string& query, const Options& options = {}) {
    const auto answer = lib::dispatch("search_in_folder",
                                      {{"query", query},
                                       {"caseSensitive", options.case_sensitive},
                                       {"wholeWord", options.whole_word},
                                       {"isRegex", options.is_regex},
                                       {"includeGlobs", options.include},
                                       {"excludeGlobs", options.exclude},
                                       {"showHidden", options.show_hidden}},
                                      context_);
    // A refused command comes back as a value, not as an exception, so it can be turned into text
    // here and compared like an answer.
    if (const auto* rejection = std::get_if<lib::Rejection>(&*answer)) return "error: " + rejection->text;
    const std::string& text = std::get<lib::JsonText>(*answer).text;
    // Parsing and dumping the text must give back the same bytes, so each successful search in
    // these tests also checks the escaping and spacing of the streamed writer.
    EXPECT_EQ(Json::parse(text).dump(), text) << "streamed answer differs from the JSON library's";
    return text;
  }

  // A refusal becomes a JSON string, which lets tests compare the result directly with "error:
  // ..." text. The prefix cannot be confused with an answer, since an answer is a JSON object and
  // starts with a brace.
  Json search(const std::string& query, const Options& options = {}) {
    const std::string text = raw(query, options);
    if (text.starts_with("error: ")) return text;
    return Json::parse(text);
  }

  // Keeps the answer's order, so comparisons also check the order of the walk. The extra 1 drops
  // the slash after the root.
  std::vector<std::string> searched_files(const Json& answer) {
    std::vector<std::string> relative;
    for (const auto& file : answer["files"]) {
      relative.push_back(file["path"].get<std::string>().substr(tree_.root().size() + 1));
    }
    return relative;
  }

  TempTree tree_;
  OvekState state_;
  testing::FakeApp app_;
  // Built from state_ and app_, so it has to be declared after them: members are initialised in
  // declaration order.
  lib::Context context_{state_, app_};
};

// Compares the raw text, because a parsed comparison could hide a change in field order. Lines
// count from 1, and a range is start and end with the end excluded: "beta" in "alpha beta" is
// [6,10]. Context is two lines on either side.
TEST_F(Search, AnswersTheMatchingLineWithItsContextInFieldOrder) {
  const std::string path = tree_.file("a.md", "one\ntwo\nalpha beta\nfour\nfive\n");
  open_root();
  EXPECT_EQ(raw("beta"), R"({"files":[{"path":")" + path +
                             R"(","lines":[{"line":1,"text":"one","ranges":[]},{"line":2,"text":"two","ranges":[]},)"
                             R"({"line":3,"text":"alpha beta","ranges":[[6,10]]},{"line":4,"text":"four","ranges":[]},)"
                             R"({"line":5,"text":"five","ranges":[]}]}],"matchCount":1,"truncated":false})");
}

// Several requests carry more than one fault, and the one reported shows which check runs first.
// An empty query gives an empty answer before the broken filter is looked at, a bad pattern wins
// over a bad filter, and a bad include filter wins over a bad exclude filter.
TEST_F(Search, ChecksTheWorkspaceThenThePatternThenTheFilters) {
  EXPECT_EQ(search("x"), "error: noWorkspace");
  EXPECT_EQ(search(""), "error: noWorkspace");
  open_root();
  EXPECT_EQ(raw("", {.include = "{a"}), R"({"files":[],"matchCount":0,"truncated":false})");
  EXPECT_EQ(search("(", {.is_regex = true, .include = "{a"}), "error: invalidRegex: missing ): (");
  EXPECT_EQ(search("x", {.include = "a}", .exclude = "[b"}).get<std::string>().find("error: invalidGlob: error parsing glob 'a}'"), 0u);
  // Filters are split at commas before they are parsed, even inside braces, so the error names the
  // piece "{a".
  EXPECT_EQ(search("x", {.include = "{a,b}"}),
            "error: invalidGlob: error parsing glob '{a': unclosed alternate group; missing '}' (maybe escape '{' with '[{]'?)");
  EXPECT_EQ(search("x", {.exclude = "[b"}), "error: invalidGlob: error parsing glob '[b': unclosed character class; missing ']'");
  // Leaving the block by an exception while the guard is held poisons the lock. This stays last
  // because the state remains poisoned for any later search in the test.
  try {
    auto guard = state_.root.lock();
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(search("x"), "error: lockPoisoned");
}

// A pattern sees one line at a time, without its "\n" or "\r\n", so "a\sb" cannot reach across a
// line break and "a$" matches before "\r\n". A lone "\r" does not end a line and stays in the
// text. Empty matches are dropped: "x*" on "xxa x" gives [0,2] and [4,5], and "^" alone finds
// nothing.
TEST_F(Search, MatchesEachLineOnItsOwn) {
  const std::string emoji = "\xF0\x9F\x98\x80";
  // Ranges count UTF-16 units, not bytes or characters. The emoji is four bytes in UTF-8 but two
  // units, so in "a", emoji, "b" the emoji is [1,3] and the "b" is [3,4].
  const struct {
    std::string content;
    std::string query;
    // Whole word asks for a word boundary at both ends of the match. In "x-y -y" the query "-y"
    // matches only at [1,3], since there is a boundary between "x" and "-" but none between a
    // space and "-". Accented letters count as word characters, so "caf" is not found in "café".
    Options options;
    std::string lines;  // the "lines" array of the one file, or "" for no file
  } cases[] = {
      {"a" + emoji + "b\n", "b", {}, R"([{"line":1,"text":"a)" + emoji + R"(b","ranges":[[3,4]]}])"},
      {"a" + emoji + "b\n", emoji, {}, R"([{"line":1,"text":"a)" + emoji + R"(b","ranges":[[1,3]]}])"},
      {"one\r\ntwo beta\r\n", "beta", {}, R"([{"line":1,"text":"one","ranges":[]},{"line":2,"text":"two beta","ranges":[[4,8]]}])"},
      {"x\ry\r", "y", {}, R"([{"line":1,"text":"x\ry\r","ranges":[[2,3]]}])"},
      {"xxa x\n", "x*", {.is_regex = true}, R"([{"line":1,"text":"xxa x","ranges":[[0,2],[4,5]]}])"},
      {"abc\n", "^", {.is_regex = true}, ""},
      {"ba\r\nab\n", "a$", {.is_regex = true}, R"([{"line":1,"text":"ba","ranges":[[1,2]]},{"line":2,"text":"ab","ranges":[]}])"},
      {"ab\nab\n", "^a", {.is_regex = true}, R"([{"line":1,"text":"ab","ranges":[[0,1]]},{"line":2,"text":"ab","ranges":[[0,1]]}])"},
      {"a\nb\n", "a\\sb", {.is_regex = true}, ""},
      {"a\nb\n", "a[^x]b", {.is_regex = true}, ""},
      {"concat\na cat.\n", "cat", {.whole_word = true}, R"([{"line":1,"text":"concat","ranges":[]},{"line":2,"text":"a cat.","ranges":[[2,5]]}])"},
      {"Ya est\xC3\xA1.\n", "est\xC3\xA1", {.whole_word = true}, R"([{"line":1,"text":"Ya est\u00e1.","ranges":[[3,7]]}])"},
      {"caf\xC3\xA9\n", "caf", {.whole_word = true}, ""},
      {"aa aaa aa\n", "aa", {.whole_word = true}, R"([{"line":1,"text":"aa aaa aa","ranges":[[0,2],[7,9]]}])"},
      {"x-y -y\n", "-y", {.whole_word = true}, R"([{"line":1,"text":"x-y -y","ranges":[[1,3]]}])"},
      {"xa\r\nya\n", "a\r", {.whole_word = true}, ""},
      {"a\nb\n", "a\nb", {.whole_word = true}, ""},
      {"a\nb\n", "a\nb", {}, ""},
      {"\xC3\xA9t\xC3\xA9 \xC3\x89T\xC3\x89\n", "\xC3\x89T\xC3\x89", {.case_sensitive = false}, R"([{"line":1,"text":"\u00e9t\u00e9 \u00c9T\u00c9","ranges":[[0,3],[4,7]]}])"},
      {"axb a.b\n", "a.b", {}, R"([{"line":1,"text":"axb a.b","ranges":[[4,7]]}])"},
      {"a ZanZIBAR zanzibar\n", "zanzibar", {.case_sensitive = false}, R"([{"line":1,"text":"a ZanZIBAR zanzibar","ranges":[[2,10],[11,19]]}])"},
      {"x\n- a\nKQX-2049 ab-1\n", "[A-Z]{3}-\\d{3,}", {.is_regex = true}, R"([{"line":1,"text":"x","ranges":[]},{"line":2,"text":"- a","ranges":[]},{"line":3,"text":"KQX-2049 ab-1","ranges":[[0,8]]}])"},
      {"Zanzibar\n", "Zan[a-z]+", {.is_regex = true}, R"([{"line":1,"text":"Zanzibar","ranges":[[0,8]]}])"},
      {"\xE2\x84\xAA" "elvin\n", "kel+vin", {.case_sensitive = false, .is_regex = true}, R"([{"line":1,"text":"\u212aelvin","ranges":[[0,6]]}])"},
      {"\xE2\x84\xAA" "elvin\n", "(?i)kelvin", {.is_regex = true}, R"([{"line":1,"text":"\u212aelvin","ranges":[[0,6]]}])"},
      {"\xE2\x84\xAA" "elvin\n", "kelvin", {.case_sensitive = false}, R"([{"line":1,"text":"\u212aelvin","ranges":[[0,6]]}])"},
      {"q \"\\\t\x01\n", "q", {}, R"([{"line":1,"text":"q \"\\\t\u0001","ranges":[[0,1]]}])"},
      {"", "x", {}, ""},
  };
  open_root();
  for (const auto& c : cases) {
    // Replaces the file of the previous case, so the folder holds a single file throughout.
    tree_.file("a.md", c.content);
    const Json answer = search(c.query, c.options);
    if (c.lines.empty()) {
      EXPECT_EQ(answer["files"], Json::array()) << c.query << " in " << c.content;
      EXPECT_EQ(answer["matchCount"], 0);
    } else {
      // Asserts, so that the test stops before it indexes into an empty list.
      ASSERT_EQ(answer["files"].size(), 1u) << c.query << " in " << c.content;
      EXPECT_EQ(answer["files"][0]["lines"], Json::parse(c.lines)) << c.query << " in " << c.content;
    }
  }
}

TEST_F(Search, ListsContextLinesOnceAroundEachMatchingLine) {
  const auto ten_lines = [](std::vector<int> hits) {
    std::string content;
    for (int line = 1; line <= 10; ++line) {
      const bool hit = std::find(hits.begin(), hits.end(), line) != hits.end();
      content += (hit ? "hit " : "line ") + std::to_string(line) + "\n";
    }
    return content;
  };
  const struct {
    std::vector<int> hits;
    std::vector<int> listed;
  } cases[] = {
      {{3, 6}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {{1}, {1, 2, 3}},
      {{10}, {8, 9, 10}},
      {{4, 5}, {2, 3, 4, 5, 6, 7}},
      {{1, 10}, {1, 2, 3, 8, 9, 10}},
  };
  open_root();
  for (const auto& c : cases) {
    tree_.file("a.md", ten_lines(c.hits));
    const Json lines = search("hit")["files"][0]["lines"];
    std::vector<int> listed;
    for (const auto& line : lines) {
      listed.push_back(line["line"]);
      const bool hit = std::find(c.hits.begin(), c.hits.end(), line["line"].get<int>()) != c.hits.end();
      // A line listed only as context has an empty ranges array, which is how a reader tells it
      // from a match.
      EXPECT_EQ(line["ranges"].size(), hit ? 1u : 0u) << line;
    }
    EXPECT_EQ(listed, c.listed);
  }
}

TEST_F(Search, StopsAtTenThousandMatches) {
  std::string twelve_thousand;
  for (int line = 0; line < 1200; ++line) twelve_thousand += "x x x x x x x x x x\n";
  tree_.file("a/big.md", twelve_thousand);
  tree_.file("later.md", "x\n");
  open_root();
  const Json capped = search("x");
  EXPECT_EQ(searched_files(capped), std::vector<std::string>{"a/big.md"});
  std::size_t ranges = 0;
  for (const auto& line : capped["files"][0]["lines"]) ranges += line["ranges"].size();
  EXPECT_EQ(ranges, 10'000u);
  EXPECT_EQ(capped["matchCount"], 10'000);
  EXPECT_EQ(capped["truncated"], true);
  EXPECT_EQ(capped["files"][0]["lines"].back()["line"], 1002) << "context after the last counted match";

  // One match below the cap, so the single match in later.md brings the total to exactly 10,000.
  // Truncated is then true although no match was left out: reaching the cap sets it, and 9,999
  // matches do not.
  std::string nine_thousand_nine_hundred_ninety_nine;
  for (int line = 0; line < 9999; ++line) nine_thousand_nine_hundred_ninety_nine += "x\n";
  tree_.file("a/big.md", nine_thousand_nine_hundred_ninety_nine);
  const Json exact = search("x");
  EXPECT_EQ(searched_files(exact), (std::vector<std::string>{"a/big.md", "later.md"}));
  EXPECT_EQ(exact["matchCount"], 10'000);
  EXPECT_EQ(exact["truncated"], true);

  tree_.file("later.md", "y\n");
  EXPECT_EQ(search("x")["truncated"], false);
}

TEST_F(Search, PassesOverLargeAndNonUtf8FilesInSilence) {
  // "needle\n" is 7 bytes, so the file is exactly 2,097,152 bytes long. That size is still
  // searched; one byte more is passed over.
  const std::string limit_sized = "needle\n" + std::string(2'097'152 - 7, 'a');
  tree_.file("exact.md", limit_sized);
  tree_.file("over.md", limit_sized + "a");
  tree_.file("latin1.md", "needle caf\xE9\n");
  tree_.file("fine.txt", "needle\n");
  tree_.file("unreadable.md", "needle\n");
  // Mode 0 does not stop a process with root's rights, so the search below runs through
  // testing::unprivileged. The folder itself gets 0755 so that another user can still list it.
  chmod(tree_.path("unreadable.md").c_str(), 0);
  chmod(tree_.root().c_str(), 0755);
  open_root();
  const std::string answer = testing::unprivileged([&] { return raw("needle"); });
  EXPECT_EQ(searched_files(Json::parse(answer)), (std::vector<std::string>{"exact.md", "fine.txt"}));
}

// Patterns are separated by commas, trimmed, and compared without regard to case: "*.MD" finds
// notes/Readme.md, in a sub-folder too. A folder name takes in the files below it, with or without
// a trailing slash. Exclude wins over include, and a list holding only blanks filters nothing.
TEST_F(Search, FiltersRelativePathsWithIncludeAndExcludePatterns) {
  for (const char* file : {"notes/Readme.md", "docs/x.txt", "x.txt", "docs/skip.md"}) tree_.file(file, "needle\n");
  open_root();
  EXPECT_EQ(searched_files(search("needle", {.include = " docs/ , *.MD "})),
            (std::vector<std::string>{"docs/skip.md", "docs/x.txt", "notes/Readme.md"}));
  EXPECT_EQ(searched_files(search("needle", {.include = "docs", .exclude = "skip*"})), std::vector<std::string>{"docs/x.txt"});
  EXPECT_EQ(searched_files(search("needle", {.include = ",, ,", .exclude = " , "})).size(), 4u);
}

// The file is still opened by its real name and searched; only the reported path changes, with
// U+FFFD (three bytes) in place of the single bad byte.
TEST_F(Search, PathsThatAreNotUtf8AreReportedWithReplacementCharacters) {
  tree_.file("caf\xE9.md", "needle\n");
  open_root();
  EXPECT_EQ(searched_files(search("needle")), std::vector<std::string>{"caf\xEF\xBF\xBD.md"});
}

// Folder names sort without regard to case, with "B" before "b" where only case differs.
// Extensions also ignore case, but skipped folder names do not: "dist" is left out and "Dist" is
// kept.
TEST(CollectSearchFiles, WalksSubFoldersFirstInNameOrderAndSkipsWhatTheTreeSkips) {
  TempTree tree;
  for (const char* file : {"a.md", "b/x.md", "B/y.md", "a/z.md", ".notes/n.md", ".hidden.md", "node_modules/m.md",
                           ".git/g.md", "deep/dist/d.md", "Dist/kept.md", "target/t.md", ".md", "notes.MD", "image.png",
                           "data.JSON", "c.yml", "d.toml", "e.markdown", "f.yaml", "g.txt", "no_extension"}) {
    tree.file(file);
  }
  // Links are not followed, whether to a file or to a folder. The pipe has a searchable extension
  // but must not be listed, since opening a pipe to read can block until a writer appears.
  tree.link("link.md", tree.path("a.md"));
  tree.link("linked", tree.path("b"));
  tree.pipe("pipe.md");
  const auto relative = [&](bool show_hidden) {
    std::vector<std::string> list;
    collect_search_files(tree.root(), show_hidden, list);
    for (auto& path : list) path = path.substr(tree.root().size() + 1);
    return list;
  };
  EXPECT_EQ(relative(false), (std::vector<std::string>{"a/z.md", "B/y.md", "b/x.md", "Dist/kept.md", "a.md", "c.yml",
                                                        "d.toml", "data.JSON", "e.markdown", "f.yaml", "g.txt",
                                                        "notes.MD"}));
  // Showing hidden entries brings back dot files and dot folders, but .git and node_modules stay
  // out.
  const auto with_hidden = relative(true);
  EXPECT_EQ(with_hidden.front(), ".notes/n.md");
  EXPECT_NE(std::find(with_hidden.begin(), with_hidden.end(), ".hidden.md"), with_hidden.end());
  EXPECT_EQ(std::find(with_hidden.begin(), with_hidden.end(), ".md"), with_hidden.end()) << ".md has no extension";
  EXPECT_EQ(std::find(with_hidden.begin(), with_hidden.end(), ".git/g.md"), with_hidden.end());
  EXPECT_EQ(std::find(with_hidden.begin(), with_hidden.end(), "node_modules/m.md"), with_hidden.end());
}

}  // namespace
}  // namespace ovek
