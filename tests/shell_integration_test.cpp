/*
 * Feeds terminal output in chunks to a ShellIntegration parser and compares the events it reports,
 * written as JSON. The parser picks out two escape sequences, code 133 for prompt and command
 * marks and code 7 for the current folder, and reports nothing for other text. Because it keeps an
 * unfinished sequence between calls, a case is a list of chunks, and the expected text shows which
 * call yields which event.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell_integration/shell_integration.h"

namespace ovek::shell_integration {
namespace {

using Json = nlohmann::ordered_json;

// What each call of feed returns, as one JSON array per chunk.
std::string feed_all(const std::vector<std::string>& chunks) {
  // One parser takes all the chunks of a case, so a sequence cut at any byte can be completed by a
  // later chunk.
  ShellIntegration parser;
  Json calls = Json::array();
  for (const auto& chunk : chunks) {
    Json events = Json::array();
    for (const auto& event : parser.feed(chunk)) events.push_back(to_json(event));
    // Pushed even when empty, so the outer array has one entry per chunk and an event reported too
    // early or too late fails the case.
    calls.push_back(std::move(events));
  }
  return calls.dump();
}

// Ends the sequence with BEL. Cases for the other terminator, ESC and a backslash, write their
// bytes out.
std::string osc(const std::string& payload) { return "\x1b]" + payload + "\x07"; }

struct Case {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  std::vector<std::string> chunks;
  std::string expected;
};

// An ESC inside a sequence ends it only when a backslash follows. In "lone_esc_between_is_payload"
// the second ESC is therefore part of the first payload, and no folder event appears.
class Feed : public ::testing::TestWithParam<Case> {};

TEST_P(Feed, YieldsTheEventsOfEachChunk) { EXPECT_EQ(feed_all(GetParam().chunks), GetParam().expected); }

// Longer than the 4096 bytes an unfinished sequence may occupy. The opening up to "/" takes 5
// bytes, so 4091 more are just kept, while 5005 are discarded and their tail then reads as plain
// text. A sequence that is complete within one chunk has no such limit.
const std::string kLong(5000, 'x');

INSTANTIATE_TEST_SUITE_P(
    ShellIntegration, Feed,
    ::testing::Values(
        Case{"bel_terminator", {osc("133;A")}, R"([[{"kind":"promptStart"}]])"},
        Case{"st_terminator", {"\x1b]133;A\x1b\\"}, R"([[{"kind":"promptStart"}]])"},
        Case{"marks_b_and_c", {osc("133;B") + osc("133;C")}, R"([[{"kind":"commandLineStart"},{"kind":"commandStart"}]])"},
        Case{"split_inside_code", {"\x1b]13", "3;B\x07"}, R"([[],[{"kind":"commandLineStart"}]])"},
        Case{"split_after_esc", {"out\x1b", "]7;file://host/tmp\x07"}, R"([[],[{"kind":"currentDir","path":"/tmp"}]])"},
        Case{"split_inside_string_terminator", {"\x1b]133;A\x1b", "\\"}, R"([[],[{"kind":"promptStart"}]])"},
        Case{"split_byte_by_byte", {"\x1b", "]", "1", "3", "3", ";", "C", "\x07"},
             R"([[],[],[],[],[],[],[],[{"kind":"commandStart"}]])"},
        Case{"exit_code_zero", {osc("133;D;0")}, R"([[{"kind":"commandEnd","exit_code":0}]])"},
        Case{"exit_code_absent", {osc("133;D")}, R"([[{"kind":"commandEnd","exit_code":null}]])"},
        Case{"exit_code_empty", {osc("133;D;")}, R"([[{"kind":"commandEnd","exit_code":null}]])"},
        Case{"exit_code_text", {osc("133;D;abc")}, R"([[{"kind":"commandEnd","exit_code":null}]])"},
        Case{"exit_code_negative", {osc("133;D;-1")}, R"([[{"kind":"commandEnd","exit_code":-1}]])"},
        Case{"exit_code_plus", {osc("133;D;+5")}, R"([[{"kind":"commandEnd","exit_code":5}]])"},
        Case{"exit_code_smallest", {osc("133;D;-2147483648")}, R"([[{"kind":"commandEnd","exit_code":-2147483648}]])"},
        Case{"exit_code_too_big", {osc("133;D;2147483648")}, R"([[{"kind":"commandEnd","exit_code":null}]])"},
        Case{"exit_code_two_signs", {osc("133;D;+-5")}, R"([[{"kind":"commandEnd","exit_code":null}]])"},
        Case{"exit_code_sign_only", {osc("133;D;-")}, R"([[{"kind":"commandEnd","exit_code":null}]])"},
        Case{"exit_code_space", {osc("133;D; 5")}, R"([[{"kind":"commandEnd","exit_code":null}]])"},
        Case{"exit_code_more_fields", {osc("133;D;7;x")}, R"([[{"kind":"commandEnd","exit_code":7}]])"},
        Case{"mark_parameters_ignored", {osc("133;A;cl=m")}, R"([[{"kind":"promptStart"}]])"},
        Case{"unknown_mark", {osc("133;E")}, "[[]]"},
        Case{"mark_missing", {osc("133;") + osc("133")}, "[[]]"},
        Case{"code_must_match_whole", {osc("1330;A") + osc("13;A")}, "[[]]"},
        Case{"folder_percent_kept", {osc("7;file:///Users/u/My%20Docs")},
             R"([[{"kind":"currentDir","path":"/Users/u/My%20Docs"}]])"},
        Case{"folder_host_skipped", {osc("7;file://h/tmp")}, R"([[{"kind":"currentDir","path":"/tmp"}]])"},
        Case{"folder_host_only", {osc("7;file://h")}, "[[]]"},
        Case{"folder_plain_path", {osc("7;/tmp")}, R"([[{"kind":"currentDir","path":"/tmp"}]])"},
        Case{"folder_scheme_is_case_sensitive", {osc("7;FILE://x/y")}, R"([[{"kind":"currentDir","path":"FILE://x/y"}]])"},
        Case{"folder_empty", {osc("7;") + osc("7")}, "[[]]"},
        Case{"window_title_and_hyperlink", {osc("0;title") + osc("8;;http://x/") + "link" + osc("8;;")}, "[[]]"},
        Case{"two_in_one_chunk_with_text_between", {"a" + osc("133;A") + "$ ls\r\n" + osc("133;D;1") + "z"},
             R"([[{"kind":"promptStart"},{"kind":"commandEnd","exit_code":1}]])"},
        Case{"lone_esc_between_is_payload", {"\x1b]133;A\x1b]7;/x\x07"}, R"([[{"kind":"promptStart"}]])"},
        Case{"esc_without_bracket_is_text", {"\x1b[0m\x1b", "x", osc("133;C")}, R"([[],[],[{"kind":"commandStart"}]])"},
        Case{"text_alone", {"plain output\r\n", ""}, "[[],[]]"},
        Case{"long_incomplete_is_discarded", {"\x1b]7;/" + kLong, "/\x07"}, "[[],[]]"},
        Case{"long_incomplete_growing_is_discarded", {"\x1b]7;/" + kLong.substr(0, 4000), kLong.substr(4000), "/\x07"},
             "[[],[],[]]"},
        Case{"incomplete_at_the_cap_is_kept", {"\x1b]7;/" + std::string(4096 - 5, 'y'), "\x07"},
             R"([[],[{"kind":"currentDir","path":"/)" + std::string(4096 - 5, 'y') + R"("}]])"},
        Case{"long_complete_is_interpreted", {"\x1b]7;/" + kLong + "/\x07"},
             R"([[{"kind":"currentDir","path":"/)" + kLong + R"(/"}]])"},
        Case{"discarded_then_next_sequence_recognised", {"\x1b]7;/" + kLong, "/\x07" + osc("133;A")},
             R"([[],[{"kind":"promptStart"}]])"},
        Case{"invalid_utf8_payload_then_valid", {osc("7;/t\xff") + osc("133;B")}, R"([[{"kind":"commandLineStart"}]])"},
        Case{"utf8_path", {osc("7;/home/\xc3\xa9t\xc3\xa9")}, R"([[{"kind":"currentDir","path":"/home/été"}]])"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ovek::shell_integration
