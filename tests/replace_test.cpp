/*
 * Checks replacement at three levels: on a string, through the replace_in_file command, and over
 * many targets through replace_in_files. The string test fixes the rules for chosen occurrences
 * and references in the replacement. The command tests set the workspace root in the shared state,
 * dispatch JSON arguments, and then compare the answer with the bytes, mode or modification time
 * left on disk. For many targets, per-file outcomes arrive separately from the totals, so both are
 * compared. The root must be set before a command can succeed, and some tests leave it unset at
 * first to see the refusal.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fake_app.h"
#include "lib/commands.h"
#include "ovek/replace.h"
#include "temp_tree.h"
#include "unprivileged.h"

namespace ovek {
namespace {

using lib::Json;
using testing::TempTree;
using Occurrences = std::optional<std::vector<std::uint32_t>>;

// References are expanded only for regex queries. $1x names a group "1x", which does not exist and
// so gives nothing, while ${1}x gives "keyx"; $$ stands for one dollar sign, and a malformed
// reference such as ${1 stays as written. In "xxa", x* replaces "xx" and the empty place at the
// end, but not the empty place directly after "xx", hence "-a-" and a count of 2.
TEST(ReplaceInText, ReplacesChosenMatchesAndExpandsReferences) {
  const struct {
    const char* text;
    const char* query;
    bool whole_word;
    bool is_regex;
    const char* replacement;
    // No value means every match. Otherwise the numbers count matches from 1 in text order: 2 in
    // "cat concat cat" is the one inside "concat". Repeats count once and numbers without a match,
    // 0 included, are ignored, so {3, 3, 9} replaces one; an empty list replaces nothing.
    Occurrences occurrences;
    const char* expected;
    // Matches replaced, not matches found: choosing only the second of three gives 1.
    std::uint32_t count;
  } cases[] = {
      {"cat concat cat", "cat", false, false, "dog", std::nullopt, "dog condog dog", 3},
      {"cat concat cat", "cat", true, false, "dog", std::nullopt, "dog concat dog", 2},
      {"cat concat cat", "cat", false, false, "dog", std::vector<std::uint32_t>{2}, "cat condog cat", 1},
      {"cat concat cat", "cat", false, false, "dog", std::vector<std::uint32_t>{3, 3, 9}, "cat concat dog", 1},
      {"cat concat cat", "cat", false, false, "dog", std::vector<std::uint32_t>{}, "cat concat cat", 0},
      {"cat concat cat", "cat", false, false, "dog", std::vector<std::uint32_t>{9, 0}, "cat concat cat", 0},
      {"key=value", "(\\w+)=(\\w+)", false, true, "$2 is $1", std::nullopt, "value is key", 1},
      {"key=value", "(\\w+)=(\\w+)", false, true, "$$1", std::nullopt, "$1", 1},
      {"key=value", "(\\w+)=(\\w+)", false, true, "$1x", std::nullopt, "", 1},
      {"key=value", "(\\w+)=(\\w+)", false, true, "${1}x", std::nullopt, "keyx", 1},
      {"key=value", "(?<k>\\w+)=(?P<v>\\w+)", false, true, "${v}:$k:$0:$9", std::nullopt, "value:key:key=value:", 1},
      {"key=value", "(\\w+)=", false, true, "$& $- ${1 $", std::nullopt, "$& $- ${1 $value", 1},
      {"a", "a(b)?", false, true, "[$1]", std::nullopt, "[]", 1},
      {"key=value", "=", false, false, "$1", std::nullopt, "key$1value", 1},
      {"xxa", "x*", false, true, "-", std::nullopt, "-a-", 2},
      {"#a\n#b", "^#", false, true, "", std::nullopt, "a\n#b", 1},
      {"a\r\nb \r\nc", "b\\s+", false, true, "B", std::nullopt, "a\r\nBc", 1},
      {"a\r\nb\r\n", "b", false, false, "B", std::nullopt, "a\r\nB\r\n", 1},
      {"one\ntwo", "e\nt", false, false, "E T", std::nullopt, "onE Two", 1},
      {"caf\xC3\xA9 caf", "caf", true, false, "X", std::nullopt, "caf\xC3\xA9 X", 1},
      {"\xC3\xA9\xC3\xA9", "", false, true, "-", std::nullopt, "-\xC3\xA9-\xC3\xA9-", 3},
      {"abc def", "\\w+?", true, true, "<$0>", std::nullopt, "<abc> <def>", 2},
      {"a foobar b\n\xC3\xA9 foo", "foo|foobar", true, true, "X", std::nullopt, "a X b\n\xC3\xA9 X", 2},
  };
  for (const auto& c : cases) {
    const auto pattern = build_search_regex(c.query, true, c.whole_word, c.is_regex);
    ASSERT_TRUE(pattern) << c.query;
    // The flag is_regex is passed again, apart from the pattern, because it also decides whether
    // dollar references in the replacement are expanded.
    const ReplacedText replaced = replace_in_text(c.text, *pattern, c.replacement, c.is_regex, c.occurrences);
    EXPECT_EQ(replaced.text, c.expected) << c.query << " → " << c.replacement;
    EXPECT_EQ(replaced.count, c.count) << c.query << " → " << c.replacement;
  }
}

// Fixture that runs the command the way the app does, by name and with JSON arguments, against a
// temporary tree and a state whose root each test sets itself.
class ReplaceInFile : public ::testing::Test {
 protected:
  // Null occurrences select every match. A rejection comes back as a JSON string starting with
  // "error: " and a success as the command's own JSON, so one comparison covers both.
  Json replace(const std::string& path, const std::string& query, const std::string& replacement,
               const Json& occurrences = nullptr, bool is_regex = false) {
    const auto answer = lib::dispatch("replace_in_file",
                                      {{"path", path},
                                       {"query", query},
                                       {"caseSensitive", true},
                                       {"wholeWord", false},
                                       {"isRegex", is_regex},
                                       {"replacement", replacement},
                                       {"occurrences", occurrences}},
                                      context_);
    if (const auto* rejection = std::get_if<lib::Rejection>(&*answer)) return "error: " + rejection->text;
    return std::get<Json>(*answer);
  }

  static timespec modified(const std::string& path) {
    // Zeroed first, so a failed stat yields time 0 and not a stray value.
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mtim;
  }

  TempTree tree_;
  OvekState state_;
  testing::FakeApp app_;
  // Holds on to the state and the app, so it must stay declared after both: members are
  // constructed in declaration order.
  lib::Context context_{state_, app_};
};

TEST_F(ReplaceInFile, WritesTheReplacedTextAndAnswersTheCount) {
  const std::string path = tree_.file("ws/a.md", "cat concat cat\r\n");
  // An unusual mode, so that the check further down can tell whether the rewrite keeps the file's
  // permissions.
  chmod(path.c_str(), 0640);
  **state_.root.lock() = tree_.path("ws");
  EXPECT_EQ(replace(path, "cat", "dog", Json::array({2})), Json({{"replacedCount", 1}}));
  EXPECT_EQ(testing::read_all(path), "cat condog cat\r\n");
  struct stat info {};
  stat(path.c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  // The query is literal, so $1 is written as it stands. Only 2 matches are left because the first
  // call already turned "concat" into "condog".
  EXPECT_EQ(replace(path, "cat", "$1", nullptr, false), Json({{"replacedCount", 2}}));
  EXPECT_EQ(testing::read_all(path), "$1 condog $1\r\n");
}

TEST_F(ReplaceInFile, WritesNothingWhenNothingIsReplaced) {
  const std::string path = tree_.file("ws/a.md", "cat concat cat");
  **state_.root.lock() = tree_.path("ws");
  // A time far in the past, 1,000,000 seconds after the epoch: any write would move it to the
  // present, even one that puts back the same bytes.
  const timespec old_time{1'000'000, 0};
  const timespec times[2] = {old_time, old_time};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
  // An empty list and a number beyond the last match both select nothing, and the query "bird"
  // below has no match at all.
  for (const Json& occurrences : {Json::array(), Json::array({9})}) {
    EXPECT_EQ(replace(path, "cat", "dog", occurrences), Json({{"replacedCount", 0}}));
  }
  EXPECT_EQ(replace(path, "bird", "dog"), Json({{"replacedCount", 0}}));
  EXPECT_EQ(modified(path).tv_sec, old_time.tv_sec);
  EXPECT_EQ(testing::read_all(path), "cat concat cat");
}

TEST_F(ReplaceInFile, ChecksInOrderAndLeavesTheFileUntouchedOnFailure) {
  // The root is still unset. The second call has an empty query and is refused as well, which
  // shows that the workspace is checked before the query.
  EXPECT_EQ(replace("/nowhere/a.md", "x", "y"), "error: noWorkspace");
  EXPECT_EQ(replace("/nowhere/a.md", "", "y"), "error: noWorkspace");
  const std::string ws = tree_.folder("ws");
  const std::string latin1 = tree_.file("ws/latin1.md", "caf\xE9");
  tree_.file("ws/image.png", "x");
  tree_.file("ws/sub/keep.md");
  // One byte over the limit of 2,097,152.
  tree_.sized("ws/big.md", 2'097'153);
  tree_.file("outside.md", "x");
  tree_.file("ws/a.md", "x");
  **state_.root.lock() = ws;
  // The first two rows show that an empty query answers zero before the path is looked at, even
  // for one outside the workspace or missing. A path with .. is refused although it would lead
  // back inside. A missing file and a missing parent folder give different errors.
  const struct {
    std::string path;
    std::string query;
    std::string expected;
  } cases[] = {
      {"/nowhere/a.md", "", R"({"replacedCount":0})"},
      {ws + "/missing.md", "", R"({"replacedCount":0})"},
      {"relative.md", "x", "error: absoluteRequired"},
      {ws + "/sub/../a.md", "x", "error: parentRef"},
      {tree_.path("outside.md"), "x", "error: outside"},
      {ws + "/image.png", "x", "error: unsupported"},
      {ws + "/sub", "x", "error: isDirectory"},
      {ws + "/missing.md", "x", "error: notFound"},
      {ws + "/nofolder/a.md", "x", "error: resolveFailed: No such file or directory (os error 2)"},
      {ws + "/big.md", "x", "error: tooLarge: 2097153 > 2097152 bytes"},
      {latin1, "caf", "error: notUtf8"},
      {ws + "/a.md", "(", R"({"replacedCount":0})"},
  };
  for (const auto& c : cases) {
    const Json answer = replace(c.path, c.query, "y", nullptr, false);
    // A rejection is a JSON string and is compared bare, since dump() would put quotes around it;
    // an object is compared in its dumped form.
    EXPECT_EQ(answer.is_string() ? answer.get<std::string>() : answer.dump(), c.expected) << c.path;
  }
  // The same query passed as literal text in the last row above; it fails only as a regex.
  EXPECT_EQ(replace(ws + "/a.md", "(", "y", nullptr, true), "error: invalidRegex: missing ): (");
  EXPECT_EQ(testing::read_all(latin1), "caf\xE9");
  EXPECT_EQ(testing::read_all(ws + "/a.md"), "x");
}

// Adds the command for many targets to the fixture. The answer holds only totals, and the outcome
// of each file is read from the progress channel.
class ReplaceInFiles : public ReplaceInFile {
 protected:
  // The id sent as onProgress; reported() must read the channel with this same id.
  static constexpr std::uint32_t kChannel = 7;

  // The answer's JSON, or "error: " and the rejection.
  Json replace_all(const Json& targets, const std::string& query = "cat", bool is_regex = false) {
    const auto answer = lib::dispatch("replace_in_files",
                                      {{"query", query},
                                       {"caseSensitive", true},
                                       {"wholeWord", false},
                                       {"isRegex", is_regex},
                                       {"replacement", "dog"},
                                       {"targets", targets},
                                       {"onProgress", kChannel}},
                                      context_);
    if (const auto* rejection = std::get_if<lib::Rejection>(&*answer)) return "error: " + rejection->text;
    return std::get<Json>(*answer);
  }

  // Each reported path with its count or error, checking that none is reported twice.
  std::map<std::string, Json> reported() {
    std::map<std::string, Json> outcomes;
    for (const Json& message : app_.channel(kChannel)->messages()) {
      for (const Json& file : message.at("files")) {
        const Json outcome = file.contains("error") ? file.at("error") : file.at("replacedCount");
        // emplace inserts nothing when the path is already there, and its second value is then
        // false.
        EXPECT_TRUE(outcomes.emplace(file.at("path").get<std::string>(), outcome).second) << file.dump();
      }
    }
    return outcomes;
  }
};

TEST_F(ReplaceInFiles, KeepsEachFilesRulesAndGoesOnAfterAFailure) {
  const std::string ws = tree_.folder("ws");
  const std::string first = tree_.file("ws/a.md", "cat concat cat");
  const std::string nested = tree_.file("ws/sub/b.md", "a cat\r\n");
  const std::string unmatched = tree_.file("ws/c.md", "no match");
  const std::string latin1 = tree_.file("ws/latin1.md", "cat caf\xE9");
  const std::string big = tree_.sized("ws/big.md", 2'097'153);
  const std::string outside = tree_.file("outside.md", "cat");
  tree_.file("ws/image.png", "cat");
  const timespec old_time{1'000'000, 0};
  const timespec times[2] = {old_time, old_time};
  // Backdates the file that has no match, so that a needless rewrite would show in its
  // modification time.
  utimensat(AT_FDCWD, unmatched.c_str(), times, 0);
  **state_.root.lock() = ws;

  const Json answer = replace_all(Json::array({
      {{"path", first}, {"occurrences", {1, 3}}},
      {{"path", latin1}},
      {{"path", ws + "/vanished.md"}},
      {{"path", big}},
      {{"path", outside}},
      {{"path", ws + "/image.png"}},
      {{"path", "relative.md"}},
      {{"path", unmatched}, {"occurrences", nullptr}},
      {{"path", nested}},
  }));

  // Two replacements in the first file and one in the nested file make 3 in 2 changed files. The
  // file without a match counts as neither changed nor failed, which leaves the 6 targets with
  // errors.
  EXPECT_EQ(answer, Json({{"replacedCount", 3}, {"filesChanged", 2}, {"filesFailed", 6}}));
  const std::map<std::string, Json> expected = {
      {first, 2},
      {latin1, "notUtf8"},
      {ws + "/vanished.md", "notFound"},
      {big, "tooLarge: 2097153 > 2097152 bytes"},
      {outside, "outside"},
      {ws + "/image.png", "unsupported"},
      {"relative.md", "absoluteRequired"},
      {unmatched, 0},
      {nested, 1},
  };
  EXPECT_EQ(reported(), expected);
  EXPECT_EQ(testing::read_all(first), "dog concat dog");
  EXPECT_EQ(testing::read_all(nested), "a dog\r\n");
  EXPECT_EQ(testing::read_all(latin1), "cat caf\xE9");
  EXPECT_EQ(testing::read_all(outside), "cat");
  EXPECT_EQ(modified(unmatched).tv_sec, old_time.tv_sec);
}

// Errors that concern the call as a whole reject it, unlike a bad path in one target, which is
// reported for that file alone. An empty query is not an error and answers with zero totals.
TEST_F(ReplaceInFiles, RejectsTheWholeCallBeforeTouchingAnyFile) {
  const std::string path = tree_.file("ws/a.md", "cat");
  const Json targets = Json::array({{{"path", path}}});
  EXPECT_EQ(replace_all(targets), "error: noWorkspace");
  **state_.root.lock() = tree_.path("ws");
  EXPECT_EQ(replace_all(targets, "(", true), "error: invalidRegex: missing ): (");
  EXPECT_EQ(replace_all(targets, ""), Json({{"replacedCount", 0}, {"filesChanged", 0}, {"filesFailed", 0}}));
  EXPECT_EQ(replace_all(Json::array({{{"occurrences", {1}}}})),
            "error: invalid argument `targets` of command `replace_in_files`: list item: target path: missing "
            "required value");
  EXPECT_EQ(replace_all(Json::array({{{"path", path}, {"occurrences", "all"}}})),
            "error: invalid argument `targets` of command `replace_in_files`: list item: target occurrences: "
            "expected a list");
  // No call above may have sent progress, neither the rejected ones nor the one with the empty
  // query.
  EXPECT_TRUE(app_.channel(kChannel)->messages().empty());
  EXPECT_EQ(testing::read_all(path), "cat");
}

// Root may write anywhere, so the file that cannot be written is tried as nobody.
TEST_F(ReplaceInFiles, AFileThatCannotBeWrittenFailsAlone) {
  // Another user must be able to pass through the root of the tree to reach the files below it.
  chmod(tree_.root().c_str(), 0755);
  const std::string ws = tree_.folder("ws");
  chmod(ws.c_str(), 0777);
  const std::string frozen = tree_.file("ws/ro/frozen.md", "cat");
  // The folder loses its write permission while ws and open.md are opened to everyone, so just one
  // of the two targets can fail.
  chmod(tree_.path("ws/ro").c_str(), 0555);
  const std::string open = tree_.file("ws/open.md", "cat");
  chmod(open.c_str(), 0666);
  **state_.root.lock() = ws;
  // The calls run inside the helper and their results come back as text, so the comparisons can be
  // made out here.
  const std::string seen = testing::unprivileged([&] {
    const Json answer = replace_all(Json::array({{{"path", frozen}}, {{"path", open}}}));
    return answer.dump() + " " + Json(reported()).dump();
  });
  // Both sides build the outcomes from a std::map, which sorts by path, so the dumped texts can be
  // compared whatever order the files were reported in.
  EXPECT_EQ(seen, Json({{"replacedCount", 1}, {"filesChanged", 1}, {"filesFailed", 1}}).dump() + " " +
                      Json(std::map<std::string, Json>{{frozen, "writeFailed: Permission denied (os error 13)"}, {open, 1}}).dump());
  EXPECT_EQ(testing::read_all(frozen), "cat");
  EXPECT_EQ(testing::read_all(open), "dog");
}

// More files than one batch, over several folders, on one thread and on a pool.
TEST_F(ReplaceInFiles, ReportsEveryFileOnceWhateverTheThreads) {
  const std::string ws = tree_.folder("ws");
  **state_.root.lock() = ws;
  // The files are made again with "cat cat" for each thread count, because the previous round has
  // already replaced their text.
  for (const unsigned threads : {1u, 2u, 5u}) {
    ReplaceFilesRequest request{"cat", true, false, false, "dog", {}};
    for (int n = 0; n < 70; ++n) {
      const std::string path = tree_.file("ws/d" + std::to_string(n % 3) + "/f" + std::to_string(n) + ".md", "cat cat");
      // Even files have both matches replaced and odd ones only the second: 35 × 2 + 35 × 1 = 105.
      request.targets.push_back({path, n % 2 == 0 ? std::nullopt : std::optional(std::vector<std::uint32_t>{2})});
    }
    // Gives the one expected failure, and makes 71 reports against 70 changed files.
    request.targets.push_back({ws + "/gone.md", std::nullopt});
    std::map<std::string, int> reports;
    const auto totals = replace_in_files(
        state_, request,
        [&](std::span<const FileOutcome> outcomes) {
          // The map has no lock, so this callback depends on replace_in_files not running it on
          // two threads at once.
          for (const auto& outcome : outcomes) ++reports[outcome.path];
        },
        threads);
    ASSERT_TRUE(totals) << totals.error();
    EXPECT_EQ(totals->replaced, 105u) << threads;
    EXPECT_EQ(totals->files_changed, 70u) << threads;
    EXPECT_EQ(totals->files_failed, 1u) << threads;
    EXPECT_EQ(reports.size(), request.targets.size()) << threads;
    for (const auto& [path, times] : reports) EXPECT_EQ(times, 1) << path;
    // Stops before the last target, which has no file to read.
    for (std::size_t n = 0; n < 70; ++n) {
      EXPECT_EQ(testing::read_all(request.targets[n].path), n % 2 == 0 ? "dog dog" : "cat dog") << n;
    }
  }
}

}  // namespace
}  // namespace ovek
