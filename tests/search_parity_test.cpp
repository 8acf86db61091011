#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "command_fixture.h"
#include "temp_tree.h"

// The interface searches and replaces in the text of open tabs with its own
// engine; both engines are held to the answers in this table (the
// interface's tests read the same file), so that an open tab and its saved
// file give the same matches and the same replaced text.

namespace ovek {
namespace {

using lib::Json;

std::string read_all(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class SearchParity : public testing::CommandFixture {};

TEST_F(SearchParity, TheCoreGivesTheAnswersOfTheSharedTable) {
  const Json cases = Json::parse(read_all(OVEK_SEARCH_PARITY_CASES));
  ASSERT_GT(cases.size(), 0u);
  for (const Json& c : cases) {
    testing::TempTree tree;
    const std::string file = tree.file("case.md", c["text"].get<std::string>());
    value("set_root_dir", {{"path", tree.root()}, {"showHidden", false}});
    const Json options{{"query", c["query"]}, {"caseSensitive", c["caseSensitive"]}, {"wholeWord", c["wholeWord"]},
                       {"isRegex", c["isRegex"]}};
    const std::string label = c["query"].dump() + " in " + c["text"].dump();
    Json search = options;
    search.update(Json{{"includeGlobs", ""}, {"excludeGlobs", ""}, {"showHidden", false}});
    if (c.value("rejected", false)) {
      EXPECT_TRUE(rejection("search_in_folder", search).starts_with("invalidRegex: ")) << label;
      continue;
    }
    const Json answer = value("search_in_folder", search);
    const Json lines = answer["files"].empty() ? Json::array() : answer["files"][0]["lines"];
    EXPECT_EQ(lines, c["lines"]) << label;
    if (!c.contains("replacement")) continue;
    Json replace = options;
    replace.update(Json{{"path", file}, {"replacement", c["replacement"]}, {"occurrences", c["occurrences"]}});
    EXPECT_EQ(value("replace_in_file", replace), (Json{{"replacedCount", c["replacedCount"]}})) << label;
    EXPECT_EQ(read_all(file), c["replaced"].get<std::string>()) << label << " with " << c["replacement"].dump();
  }
}

}  // namespace
}  // namespace ovek
