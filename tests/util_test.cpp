/*
 * Checks small helpers for error texts, environment variables, JSON strings and UTF-8. Where cases
 * are few, the expected results stand in tables; where they are many, a second implementation is
 * the judge: the JSON library for append_json_string() and decodes_strictly() for is_valid_utf8().
 * The environment test works on the variables of the whole process and removes its own at the end.
 */
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "util/app_environment.h"
#include "util/json_writer.h"
#include "util/os_error.h"
#include "util/utf8.h"

namespace ovek::util {
namespace {

TEST(OsErrorText, AppendsTheErrorNumber) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
}

TEST(AppEnvironment, SetsWhatTheUserDidNotAndKnowsItsOwnUntilUnset) {
  setenv("OVEK_TEST_USER_SET", "mine", 1);
  unsetenv("OVEK_TEST_APP_SET");
  // The variable already has a value, so this call must leave it alone and not count it as the
  // app's.
  set_for_app("OVEK_TEST_USER_SET", "app");
  set_for_app("OVEK_TEST_APP_SET", "app");
  EXPECT_STREQ(std::getenv("OVEK_TEST_USER_SET"), "mine");
  EXPECT_STREQ(std::getenv("OVEK_TEST_APP_SET"), "app");
  EXPECT_FALSE(set_by_app("OVEK_TEST_USER_SET=mine"));
  EXPECT_TRUE(set_by_app("OVEK_TEST_APP_SET=app"));
  // The name has to match in full up to the equals sign: OVEK_TEST_APP_SETTING merely begins with
  // the app's name, and OVEK_TEST_APP below is a shorter piece of it.
  EXPECT_FALSE(set_by_app("OVEK_TEST_APP_SETTING=app"));
  EXPECT_FALSE(set_by_app("OVEK_TEST_APP"));

  unset_app_variables();
  EXPECT_EQ(std::getenv("OVEK_TEST_APP_SET"), nullptr);
  EXPECT_STREQ(std::getenv("OVEK_TEST_USER_SET"), "mine");
  // Unsetting also forgets the name, so the same entry no longer counts as the app's.
  EXPECT_FALSE(set_by_app("OVEK_TEST_APP_SET=app"));
  unsetenv("OVEK_TEST_USER_SET");
}

TEST(JsonWriter, EscapesExactlyAsTheJsonLibrary) {
  std::string every_control_character;
  // Starts at 1; the zero byte has its own text below, built with an explicit length because a
  // plain literal would end at it.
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
  // Valid text comes back unchanged and invalid text cannot, so comparing input with expected
  // output also tells what is_valid_utf8() must answer.
  EXPECT_EQ(is_valid_utf8(GetParam().input), GetParam().input == GetParam().expected);
}

// U+FFFD, the replacement character, in UTF-8.
const std::string kFffd = "\xEF\xBF\xBD";

// A cut-off but so far correct sequence gets one replacement: E2 82 before "A" becomes a single
// one. A byte that cannot continue the sequence starts anew: ED allows only 80 to 9F next, so ED
// A0 80 gives three, and F4 allows only up to 8F, so F4 90 80 80 gives four.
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

// Valid exactly when the bytes decode to code points in their shortest
// form, none of them a surrogate or above U+10FFFF.
bool decodes_strictly(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    // Zero marks bytes that cannot start a sequence: 80 to BF, and F8 upwards.
    const std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || i + length > bytes.size()) return false;
    // The shift leaves the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four.
    char32_t code_point = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code_point = (code_point << 6) | (next & 0x3F);
    }
    // The smallest value that needs this length. C0 AF decodes to 0x2F, which is below 0x80 and so
    // overlong.
    const char32_t shortest = length == 1 ? 0 : length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (code_point < shortest || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

TEST(IsValidUtf8, AgreesWithStrictDecodingAtEveryPlaceInALongerText) {
  // Values at or next to the limits where UTF-8 rules change, such as 9F and A0 after ED.
  const unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
                                 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
  std::vector<std::string> sequences{""};
  // Each pass extends the sequences of the previous length by every edge byte. `to` is fixed
  // before the list grows, so a pass never extends its own results. The 25 bytes give 625 pairs
  // and 390,625 sequences of four.
  for (std::size_t from = 0, length = 1; length <= 4; ++length) {
    const std::size_t to = sequences.size();
    for (std::size_t k = from; k < to; ++k) {
      for (const unsigned char byte : edges) sequences.push_back(sequences[k] + static_cast<char>(byte));
    }
    from = to;
  }
  // A failed ASSERT leaves just this lambda, so the loops carry on with the next text.
  const auto check = [](const std::string& text) {
    ASSERT_EQ(is_valid_utf8(text), decodes_strictly(text)) << ::testing::PrintToString(text);
  };
  // Placed across the ASCII runs that are skipped in blocks and around
  // block ends; the longest ones straddle one block end.
  for (const std::string& sequence : sequences) {
    if (sequence.size() == 4) {
      // Fourteen bytes in front put the sequence at positions 14 to 17, across the boundary at 16.
      check(std::string(14, 'x') + sequence);
      continue;
    }
    for (const std::size_t before : {0, 1, 15, 16, 17, 31}) {
      for (const std::string& after : {std::string(), std::string("a"), std::string(20, 'b'), std::string("\xC3\xA9")}) {
        check(std::string(before, 'x') + sequence + after);
      }
    }
  }
}

// Bytes are held back only if more input could still make them valid. "a\xC3" counts 1, because
// the C3 may be completed, while "\x80" counts in full, because nothing that follows can mend it.
TEST(Utf8CompleteLength, LeavesOutOnlyASequenceTheNextBytesMayComplete) {
  const struct {
    std::string bytes;
    std::size_t complete;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"a\xC3", 1},
      {"a\xC3\xA9", 3},
      {"\xE2\x82", 0},
      {"x\xE2\x82\xAC", 4},
      {"\xF0\x9F\x98", 0},
      {"\xF0\x9F\x98\x80", 4},
      {"\x80", 1},
      {"a\x80\x80\x80", 4},
      {"\xC0", 1},
      {"\xFF", 1},
      {"\xC3\xA9\xE2", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_complete_length(c.bytes), c.complete) << ::testing::PrintToString(c.bytes);
}

}  // namespace
}  // namespace ovek::util
