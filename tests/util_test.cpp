#include <cerrno>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "util/json_writer.h"
#include "util/os_error.h"
#include "util/utf8.h"

namespace ovek::util {
namespace {

TEST(OsErrorText, AppendsTheErrorNumber) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
}

TEST(JsonWriter, EscapesExactlyAsTheJsonLibrary) {
  std::string every_control_character;
  for (char c = 1; c < 0x20; ++c) every_control_character += c;
  for (const std::string& text : {std::string(), std::string("plain.md"), std::string("quote\" back\\ slash/"),
                                 every_control_character, std::string("nul\0byte", 8), std::string("\x7F del"),
                                 std::string("\xC3\x89t\xC3\xA9 \xF0\x9F\x93\x9D \xEF\xBF\xBD")}) {
    std::string written;
    append_json_string(written, text);
    EXPECT_EQ(written, nlohmann::ordered_json(text).dump()) << text;
  }
}

struct LossyCase {
  const char* label;
  std::string input;
  std::string expected;
};

void PrintTo(const LossyCase& c, std::ostream* out) { *out << c.label; }

class Utf8Lossy : public ::testing::TestWithParam<LossyCase> {};

TEST_P(Utf8Lossy, ReplacesEachMaximalInvalidSubpart) {
  EXPECT_EQ(utf8_lossy(GetParam().input), GetParam().expected);
  EXPECT_EQ(is_valid_utf8(GetParam().input), GetParam().input == GetParam().expected);
}

const std::string kFffd = "\xEF\xBF\xBD";

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Lossy,
    ::testing::Values(LossyCase{"ascii", "notes.md", "notes.md"},
                      LossyCase{"multibyte", "\xC3\x89t\xC3\xA9.md", "\xC3\x89t\xC3\xA9.md"},
                      LossyCase{"four_byte", "\xF0\x9F\x93\x9D", "\xF0\x9F\x93\x9D"},
                      LossyCase{"lone_latin1_byte", "caf\xE9.md", "caf" + kFffd + ".md"},
                      LossyCase{"truncated_three_byte_at_end", "a\xE2\x82", "a" + kFffd},
                      LossyCase{"truncated_then_ascii", "\xE2\x82" "A", kFffd + "A"},
                      LossyCase{"bad_lead_then_continuations", "\xFF\x80\x80", kFffd + kFffd + kFffd},
                      LossyCase{"overlong_slash", "\xC0\xAF", kFffd + kFffd},
                      LossyCase{"surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
                      LossyCase{"above_max_code_point", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
                      LossyCase{"embedded_nul_is_valid", std::string("a\0b", 3), std::string("a\0b", 3)}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace ovek::util
