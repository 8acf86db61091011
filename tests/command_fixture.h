#pragma once

#include <string>
#include <string_view>
#include <variant>

#include <gtest/gtest.h>

#include "fake_app.h"
#include "lib/commands.h"

namespace ovek::testing {

// Calls commands through dispatch, exactly as the bridge does.
class CommandFixture : public ::testing::Test {
 protected:
  lib::Answer call(std::string_view name, const lib::Json& args) {
    auto answer = lib::dispatch(name, args, context_);
    EXPECT_TRUE(answer.has_value()) << name << " was not handled";
    return answer.value_or(lib::Rejection{"not handled"});
  }

  // The answer's JSON; a rejection fails the test.
  lib::Json value(std::string_view name, const lib::Json& args) {
    const lib::Answer answer = call(name, args);
    if (const auto* rejected = std::get_if<lib::Rejection>(&answer)) ADD_FAILURE() << "rejected: " << rejected->text;
    if (const auto* text = std::get_if<lib::JsonText>(&answer)) return lib::Json::parse(text->text);
    return std::holds_alternative<lib::Json>(answer) ? std::get<lib::Json>(answer) : lib::Json();
  }

  // The rejection's text; an answer fails the test.
  std::string rejection(std::string_view name, const lib::Json& args) {
    const lib::Answer answer = call(name, args);
    if (const auto* rejected = std::get_if<lib::Rejection>(&answer)) return rejected->text;
    ADD_FAILURE() << name << " was not rejected";
    return {};
  }

  OvekState state_;
  FakeApp app_;
  lib::Context context_{state_, app_};
};

}  // namespace ovek::testing
