#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "fake_app.h"
#include "lib/commands.h"
#include "ovek/replace.h"
#include "temp_tree.h"

namespace ovek {
namespace {

using lib::Json;
using testing::TempTree;
using Occurrences = std::optional<std::vector<std::uint32_t>>;

TEST(ReplaceInText, ReplacesChosenMatchesAndExpandsReferences) {
  const struct {
    const char* text;
    const char* query;
    bool whole_word;
    bool is_regex;
    const char* replacement;
    Occurrences occurrences;
    const char* expected;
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
    const ReplacedText replaced = replace_in_text(c.text, *pattern, c.replacement, c.is_regex, c.occurrences);
    EXPECT_EQ(replaced.text, c.expected) << c.query << " → " << c.replacement;
    EXPECT_EQ(replaced.count, c.count) << c.query << " → " << c.replacement;
  }
}

class ReplaceInFile : public ::testing::Test {
 protected:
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
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mtim;
  }

  TempTree tree_;
  OvekState state_;
  testing::FakeApp app_;
  lib::Context context_{state_, app_};
};

TEST_F(ReplaceInFile, WritesTheReplacedTextAndAnswersTheCount) {
  const std::string path = tree_.file("ws/a.md", "cat concat cat\r\n");
  chmod(path.c_str(), 0640);
  **state_.root.lock() = tree_.path("ws");
  EXPECT_EQ(replace(path, "cat", "dog", Json::array({2})), Json({{"replacedCount", 1}}));
  EXPECT_EQ(testing::read_all(path), "cat condog cat\r\n");
  struct stat info {};
  stat(path.c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(replace(path, "cat", "$1", nullptr, false), Json({{"replacedCount", 2}}));
  EXPECT_EQ(testing::read_all(path), "$1 condog $1\r\n");
}

TEST_F(ReplaceInFile, WritesNothingWhenNothingIsReplaced) {
  const std::string path = tree_.file("ws/a.md", "cat concat cat");
  **state_.root.lock() = tree_.path("ws");
  const timespec old_time{1'000'000, 0};
  const timespec times[2] = {old_time, old_time};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
  for (const Json& occurrences : {Json::array(), Json::array({9})}) {
    EXPECT_EQ(replace(path, "cat", "dog", occurrences), Json({{"replacedCount", 0}}));
  }
  EXPECT_EQ(replace(path, "bird", "dog"), Json({{"replacedCount", 0}}));
  EXPECT_EQ(modified(path).tv_sec, old_time.tv_sec);
  EXPECT_EQ(testing::read_all(path), "cat concat cat");
}

TEST_F(ReplaceInFile, ChecksInOrderAndLeavesTheFileUntouchedOnFailure) {
  EXPECT_EQ(replace("/nowhere/a.md", "x", "y"), "error: noWorkspace");
  EXPECT_EQ(replace("/nowhere/a.md", "", "y"), "error: noWorkspace");
  const std::string ws = tree_.folder("ws");
  const std::string latin1 = tree_.file("ws/latin1.md", "caf\xE9");
  tree_.file("ws/image.png", "x");
  tree_.file("ws/sub/keep.md");
  tree_.sized("ws/big.md", 2'097'153);
  tree_.file("outside.md", "x");
  tree_.file("ws/a.md", "x");
  **state_.root.lock() = ws;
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
    EXPECT_EQ(answer.is_string() ? answer.get<std::string>() : answer.dump(), c.expected) << c.path;
  }
  EXPECT_EQ(replace(ws + "/a.md", "(", "y", nullptr, true), "error: invalidRegex: missing ): (");
  EXPECT_EQ(testing::read_all(latin1), "caf\xE9");
  EXPECT_EQ(testing::read_all(ws + "/a.md"), "x");
}

}  // namespace
}  // namespace ovek
