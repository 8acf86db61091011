/*
 * Checks how a command name and its JSON arguments become a handler call. One group of tests sends
 * real commands through dispatch() with a fake shell and reads the answer or the rejection text.
 * The other group bypasses the lookup: it builds a handler with typed<> that records what reaches
 * it, then runs it on a valid argument set with one entry changed or removed. The record is filled
 * by the handler body itself, so an empty record proves that conversion stopped the command before
 * it ran.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_app.h"
#include "lib/commands.h"

namespace ovek::lib {
namespace {

using ovek::testing::FakeApp;

class Dispatch : public ::testing::Test {
 protected:
  // An empty optional means that no command has this name. It is reported as a failure and turned
  // into a Rejection, so the test carries on without dereferencing an empty optional.
  Answer call(std::string_view name, const Json& args) {
    auto answer = dispatch(name, args, context_);
    EXPECT_TRUE(answer.has_value()) << name << " was not handled";
    return answer.value_or(Rejection{"not handled"});
  }

  OvekState state_;
  FakeApp app_;
  // Must stay below state_ and app_: members are initialised in declaration order, and the context
  // is built from both.
  Context context_{state_, app_};
};

// A rejection fails the test with its text and then yields a null value, so the caller's
// comparison still runs.
Json value_of(const Answer& answer) {
  if (const auto* rejection = std::get_if<Rejection>(&answer)) ADD_FAILURE() << "rejected: " << rejection->text;
  return std::holds_alternative<Json>(answer) ? std::get<Json>(answer) : Json();
}

std::string rejection_of(const Answer& answer) {
  if (!std::holds_alternative<Rejection>(answer)) {
    ADD_FAILURE() << "expected a rejection";
    return {};
  }
  return std::get<Rejection>(answer).text;
}

TEST_F(Dispatch, AppInfoAnswersFourFieldsInOrder) {
  const Json info = value_of(call("app_info", Json::object()));
  // Compares the dumped text, not the values, so that the order of the keys counts too.
  EXPECT_EQ(info.dump(), R"({"name":"app","version":"0.4.0","os":"linux","arch":"x86_64"})");
}

TEST_F(Dispatch, GreetContainsTheName) {
  const Json greeting = value_of(call("greet", {{"name", "Ada"}}));
  ASSERT_TRUE(greeting.is_string());
  EXPECT_TRUE(greeting.get<std::string>().starts_with("Hello, Ada! "));
}

TEST_F(Dispatch, QuitAppAsksTheShellAndAnswersNull) {
  EXPECT_EQ(value_of(call("quit_app", Json::object())), Json(nullptr));
  EXPECT_EQ(app_.quit_requests, 1);
}

TEST_F(Dispatch, UnknownAndCaseChangedNamesAreNotHandled) {
  // The lookup is exact: a change of case, a trailing space or an empty name finds nothing.
  for (const char* name : {"App_Info", "APP_INFO", "appInfo", "greet ", "", "no_such_command"}) {
    EXPECT_FALSE(dispatch(name, Json::object(), context_).has_value()) << name;
  }
  EXPECT_EQ(app_.quit_requests, 0);
  EXPECT_EQ(command_not_found("grete"), "command not found: grete");
}

TEST_F(Dispatch, ExtraKeysAreIgnored) {
  // "Name" differs from "name" in case, so it counts as an extra key and its number is not a type
  // error.
  const Json greeting = value_of(call("greet", {{"name", "Ada"}, {"Name", 5}, {"extra", true}}));
  EXPECT_TRUE(greeting.get<std::string>().starts_with("Hello, Ada! "));
  EXPECT_EQ(value_of(call("app_info", {{"verbose", true}}))["os"], "linux");
}

TEST_F(Dispatch, ArgumentErrorsNameTheArgumentAndTheCommand) {
  struct Case {
    const char* label;
    Json args;
  };
  const Case cases[] = {
      {"missing", Json::object()},
      {"null", {{"name", nullptr}}},
      {"number", {{"name", 5}}},
      {"wrong_case_key", {{"Name", "Ada"}}},
      {"not_an_object", Json::array({"Ada"})},
  };
  for (const auto& c : cases) {
    // An array has no keys at all, yet it is reported like the other cases, as a problem with
    // `name`.
    const std::string text = rejection_of(call("greet", c.args));
    EXPECT_NE(text.find("`name`"), std::string::npos) << c.label << ": " << text;
    EXPECT_NE(text.find("`greet`"), std::string::npos) << c.label << ": " << text;
  }
}

// A command of every argument kind the table uses, to exercise conversion.
struct Received {
  std::string text;
  bool flag = false;
  std::uint16_t small = 0;
  std::uint32_t large = 0;
  std::optional<std::string> maybe;
  std::optional<std::vector<std::uint32_t>> list;
};

// Names and template types pair up by position, so both lists must keep the same order. The
// handler holds a reference to received, which therefore has to outlive it.
Handler recording_command(std::optional<Received>& received) {
  return typed<std::string, bool, std::uint16_t, std::uint32_t, std::optional<std::string>,
               std::optional<std::vector<std::uint32_t>>>(
      {"text", "flag", "small", "large", "maybe", "list"},
      [&received](Context&, std::string text, bool flag, std::uint16_t small, std::uint32_t large,
                  std::optional<std::string> maybe, std::optional<std::vector<std::uint32_t>> list) -> Answer {
        received = Received{text, flag, small, large, maybe, list};
        return Json(nullptr);
      });
}

// Calls the handler directly, so "probe" needs no table entry and serves as the name shown in
// error texts.
Answer run_probe(const Json& args, std::optional<Received>& received) {
  OvekState state;
  FakeApp app;
  Context context{state, app};
  return recording_command(received)("probe", args, context);
}

// 65535 and 4294967295 are the largest values of the two integer types, so a case that leaves them
// alone also tests the upper limits.
Json full_args() {
  return {{"text", "t"}, {"flag", true}, {"small", 65535}, {"large", 4294967295u}, {"maybe", "m"}, {"list", {1, 2}}};
}

struct ConversionCase {
  const char* label;
  const char* key;
  Json value;          // replaces full_args()[key]; a discarded value removes the key
  const char* error;   // the argument named in the error, or nullptr for success
};

class Conversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, ConvertsOrRejectsBeforeRunning) {
  const auto& c = GetParam();
  Json args = full_args();
  // Removal needs a marker of its own, because nullptr is a JSON null and is itself a value under
  // test.
  if (c.value.is_discarded()) {
    args.erase(c.key);
  } else {
    args[c.key] = c.value;
  }
  std::optional<Received> received;
  const Answer answer = run_probe(args, received);

  if (c.error == nullptr) {
    // The streamed text is evaluated on failure alone; otherwise rejection_of() would itself
    // report a failure for a good answer.
    EXPECT_TRUE(std::holds_alternative<Json>(answer)) << rejection_of(answer);
    EXPECT_TRUE(received.has_value());
  } else {
    const std::string text = rejection_of(answer);
    EXPECT_NE(text.find("`" + std::string(c.error) + "`"), std::string::npos) << text;
    EXPECT_NE(text.find("`probe`"), std::string::npos) << text;
    EXPECT_FALSE(received.has_value()) << "the command ran despite a bad argument";
  }
}

const Json kAbsent = Json(Json::value_t::discarded);

// Numbers are refused, not wrapped or rounded: cut to 16 bits, 65536 would arrive as 0 and 70000
// as 4464. A float is refused even when whole, as 3.0 is. Absent and null both pass for an
// optional, but a present value of the wrong type does not.
INSTANTIATE_TEST_SUITE_P(
    Table, Conversion,
    ::testing::Values(
        ConversionCase{"all_well_typed", "text", "t", nullptr},
        ConversionCase{"u16_zero", "small", 0, nullptr},
        ConversionCase{"u16_above_range", "small", 65536, "small"},
        ConversionCase{"u16_seventy_thousand", "small", 70000, "small"},
        ConversionCase{"u16_negative", "small", -1, "small"},
        ConversionCase{"u16_fraction", "small", 1.5, "small"},
        ConversionCase{"u16_whole_float", "small", 3.0, "small"},
        ConversionCase{"u16_string", "small", "3", "small"},
        ConversionCase{"u32_above_range", "large", 4294967296ull, "large"},
        ConversionCase{"bool_as_number", "flag", 1, "flag"},
        ConversionCase{"bool_missing", "flag", kAbsent, "flag"},
        ConversionCase{"string_missing", "text", kAbsent, "text"},
        ConversionCase{"string_null", "text", nullptr, "text"},
        ConversionCase{"optional_absent", "maybe", kAbsent, nullptr},
        ConversionCase{"optional_null", "maybe", nullptr, nullptr},
        ConversionCase{"optional_ill_typed", "maybe", 7, "maybe"},
        ConversionCase{"list_null", "list", nullptr, nullptr},
        ConversionCase{"list_item_out_of_range", "list", Json::array({1, -2}), "list"},
        ConversionCase{"list_not_a_list", "list", 3, "list"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ConversionOrder, TheFirstBadArgumentInTableOrderIsReported) {
  std::optional<Received> received;
  Json args = full_args();
  // "large" is spoiled first, but "flag" stands earlier in the handler's name list, so "flag" must
  // be the one reported.
  args["large"] = "x";
  args["flag"] = "x";
  const Answer answer = run_probe(args, received);
  const std::string text = std::get<Rejection>(answer).text;
  EXPECT_NE(text.find("`flag`"), std::string::npos) << text;
}

TEST(ConversionValues, ArriveConverted) {
  std::optional<Received> received;
  Json args = full_args();
  args.erase("maybe");
  run_probe(args, received);
  ASSERT_TRUE(received);
  EXPECT_EQ(received->small, 65535);
  EXPECT_EQ(received->large, 4294967295u);
  EXPECT_FALSE(received->maybe);
  // An optional equals a plain vector only when it holds one, so this also proves that the list
  // arrived.
  EXPECT_EQ(received->list, (std::vector<std::uint32_t>{1, 2}));
}

}  // namespace
}  // namespace ovek::lib
