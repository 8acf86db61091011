/*
 * Holds folder search to one answer however it is run. The same request goes to search_in_folder
 * under different SearchEngine values, and search_with turns each result into text so that two
 * runs can be compared whole. One group of tests varies the thread count, which is the engine's
 * first value; the other varies its second value over texts with awkward case rules. The last two
 * tests leave the folder search aside: they ask AtomFilter directly which patterns it accepts and
 * where its scanner stops.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ovek/atom_filter.h"
#include "ovek/regex.h"
#include "ovek/search.h"
#include "temp_tree.h"

namespace ovek {
namespace {

using testing::TempTree;

// Puts success and failure into one string, so a comparison also fails when one run is refused and
// the other is not.
std::string search_with(OvekState& state, const SearchRequest& request, SearchEngine engine) {
  auto answer = search_in_folder(state, request, engine);
  if (answer) return *answer;
  std::string text = "error: ";
  return text.append(answer.error());
}

// "<prefix><number>.md"; built by appending, which GCC 12 does not misjudge under -Wrestrict.
std::string numbered(const char* prefix, std::size_t number) {
  return std::string(prefix).append(std::to_string(number)).append(".md");
}

// A count of 0 gives an empty string, which one layout uses to make its large file empty.
std::string lines_of(const std::string& line, int count) {
  std::string text;
  for (int k = 0; k < count; ++k) text += line;
  return text;
}

// Each layout puts the 10,000-match cap somewhere else; a large file early
// in the walk finishes after the small ones behind it on a pool.
struct CapLayout {
  const char* name;
  int big_lines;        // "x x x x x" lines of the first file
  int small_files;      // small files after it, each with `small_matches`
  int small_matches;
};

TEST(PooledSearch, AnswersByteForByteWhatOneThreadAnswers) {
  // The first file holds 5 matches per repeat. With 1,000 repeats it gives 5,000, so 500 files of
  // 10 reach 10,000 exactly at a file's end, while files of 11 reach it 6 matches into the 455th
  // (454 * 11 = 4,994). With 2,400 repeats the first file passes the cap alone.
  const CapLayout layouts[] = {
      {"cap mid-way through a small file", 1'000, 600, 11},
      {"cap at the end of a file", 1'000, 500, 10},
      {"cap inside the first, large file", 2'400, 50, 3},
      {"no cap", 100, 300, 7},
      {"no matches", 0, 200, 0},
  };
  for (const CapLayout& layout : layouts) {
    TempTree tree;
    tree.file("a/big.md", lines_of("x x x x x\nno match here\n", layout.big_lines));
    for (int k = 0; k < layout.small_files; ++k) {
      const std::string matches = lines_of("x ", layout.small_matches);
      // Starting at 1000 keeps the numbers at four digits, so name order is also number order.
      tree.file(numbered("b/", 1000 + k), "before\n" + matches + "\nafter\n\n\nlast\n");
    }
    // Comes last in the walk, since sub-folders go first, and puts one more match behind the point
    // where the cap may fall.
    tree.file("c.md", "x\n");
    OvekState state;
    **state.root.lock() = tree.root();
    const SearchRequest request{"x", true, false, false, "", "", false};
    const std::string single = search_with(state, request, {1, true});
    for (const unsigned threads : {2U, 3U, 8U}) {
      EXPECT_EQ(search_with(state, request, {threads, true}), single) << layout.name << ", " << threads << " threads";
    }
  }
}

TEST(PooledSearch, KeepsWorkingAfterAnErrorAndOnFilesItCannotRead) {
  TempTree tree;
  tree.file("a.md", "x\n");
  // 3 MiB, above the size limit for searched files. The readable a.md and z.md lie on either side
  // of the files that are passed over.
  tree.file("big.md", std::string(3 << 20, 'x'));
  tree.file("bad.md", "x \xFF\n");
  tree.file("z.md", "x\n");
  OvekState state;
  **state.root.lock() = tree.root();
  // 19 characters cover "error: " and the error's code, leaving out the regex library's own
  // wording.
  EXPECT_EQ(search_with(state, {"(", true, false, true, "", "", false}, {2, true}).substr(0, 19), "error: invalidRegex");
  const SearchRequest request{"x", true, false, false, "", "", false};
  EXPECT_EQ(search_with(state, request, {2, true}), search_with(state, request, {1, true}));
}

// Text that tells the filter's case rules apart: RE2 folds "k" to U+212A
// KELVIN SIGN and "s" to U+017F LONG S; U+0130 lowers to "i" but does not
// fold to it; invalid UTF-8 files are passed over.
constexpr const char* kTexts[] = {
    "the cat sat\nA DOG barked\r\nhot dogs and catalogues\n",
    "a \xE2\x84\xAAitchen and a KITCHEN\nkitchens \xC5\xBF" "aw \xC5\xBF" "ong\n",
    "Stra\xC3\x9F" "e caf\xC3\xA9 CAF\xC3\x89\n\xC4\xB0ndex index\n",
    "catdog dogcat\ncat\ndog\n\ncat dog\n",
    "dog \xFF bad bytes\n",
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E text \xE6\x97\xA5\xE6\x9C\xAC\n",
    "\xC3\xA9t\xC3\xA9 caf\xC3\xA9s kitchen\xC5\xBF\n",
};

struct Query {
  const char* query;
  bool case_sensitive;
  bool whole_word;
  bool is_regex;
};

TEST(AtomFilteredSearch, AnswersWhatRe2AloneAnswers) {
  const Query queries[] = {
      {"cat|dog", true, false, true},       {"cat|dog", false, false, true},
      {"cat|dog", true, true, true},        {"\\bcat|dog\\b", true, false, true},
      {"^cat|dog$", true, false, true},     {"^(cat|dog)$", false, false, true},
      {"kitchen", false, false, false},     {"kitchens", false, false, false},
      {"kitchen", false, true, false},      {"sa[wt]", false, false, true},
      {"song|saw", false, false, true},     {"index", false, false, false},
      {"caf\xC3\xA9s?|kit", false, false, true}, {"stra\xC3\x9F" "e|dogs", false, false, true},
      {"\xE6\x97\xA5\xE6\x9C\xAC|xyz", true, false, true}, {"(?i)KITCHEN|xyz", true, false, true},
      {"catalog(ue)?s|hot", true, false, true}, {"c.t|d.g", false, false, true},
      {"\\w+dog", false, false, true},       {"bad|bytes", true, false, true},
  };
  TempTree tree;
  for (std::size_t k = 0; k < std::size(kTexts); ++k) tree.file(numbered("t", k), kTexts[k]);
  OvekState state;
  **state.root.lock() = tree.root();
  for (const Query& query : queries) {
    const SearchRequest request{query.query, query.case_sensitive, query.whole_word, query.is_regex, "", "", false};
    // Both runs use one thread, so a difference can come only from the engine's second value.
    EXPECT_EQ(search_with(state, request, {1, true}), search_with(state, request, {1, false}))
        << query.query << (query.case_sensitive ? "" : " ignoring case") << (query.whole_word ? " whole word" : "");
  }
}

// Null stands both for a pattern that does not compile and for one that AtomFilter::build
// declines.
std::shared_ptr<const AtomFilter> filter_for(const Query& query) {
  auto regex = build_search_regex(query.query, query.case_sensitive, query.whole_word, query.is_regex);
  if (!regex) return nullptr;
  return AtomFilter::build(regex->exact_pattern());
}

// One branch without a usable atom rules out the filter for the whole pattern: "cat|d" can match a
// lone "d", so skipping text without "cat" would lose matches.
TEST(AtomFilter, IsBuiltOnlyWhereEveryMatchHoldsAnAtomItCanSpell) {
  const struct {
    Query query;
    bool built;
  } cases[] = {
      {{"cat|dog", true, false, true}, true},
      {{"kitchen", false, false, false}, true},
      {{"saws", false, false, false}, true},
      {{"cat|d", true, false, true}, false},
      {{"c.*", true, false, true}, false},
      {{"caf\xC3\xA9|tea", false, false, true}, false},
      {{"\xE6\x97\xA5\xE6\x9C\xAC|xyz", true, false, true}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(filter_for(c.query) != nullptr, c.built) << c.query.query;
  }
}

// A hit is only a candidate: the scanner accepts U+0130 in "index", though RE2 does not fold it to
// "i".
TEST(AtomFilter, FindsEveryFormThatLowersToTheAtom) {
  const auto filter = filter_for({"kitchen|index|saw", false, false, true});
  ASSERT_NE(filter, nullptr);
  // One scanner serves all the cases, so a result must not depend on the text scanned before.
  AtomFilter::Scanner scanner(*filter);
  const struct {
    std::string text;
    std::size_t from;
    // Byte index of the hit's last byte, or npos. KELVIN SIGN takes three bytes, so in the second
    // case the atom covers bytes 2 to 10, against 2 to 8 in plain letters.
    std::size_t last_byte;
  } cases[] = {
      {"a KiTcHeN", 0, 8},
      {"a \xE2\x84\xAAitchen", 0, 10},
      {"\xC4\xB0ndex", 0, 5},
      {"\xC5\xBF" "AW", 0, 3},
      {"index index", 1, 10},
      {"kitche n", 0, std::string::npos},
      {"kitchen", 7, std::string::npos},
  };
  for (const auto& c : cases) EXPECT_EQ(scanner.find(c.text, c.from), c.last_byte) << c.text;
}

}  // namespace
}  // namespace ovek
