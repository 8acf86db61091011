#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

#include "lib/answer.h"
#include "lib/args.h"
#include "lib/context.h"
#include "ovek/errors.h"

namespace ovek::lib {

// Runs the named command. Answers nothing for an unknown name (matched
// exactly); the bridge then answers with its own "command not found".
std::optional<Answer> dispatch(std::string_view name, const Json& args, Context& context);

// The bridge's text for a name that no command has.
std::string command_not_found(std::string_view name);

using Handler = std::function<Answer(std::string_view command, const Json& args, Context& context)>;

template <typename T>
Answer to_answer(Result<T> result) {
  if (!result) return Rejection{std::move(result.error())};
  if constexpr (std::is_void_v<T>) {
    return Json(nullptr);
  } else {
    return Json(std::move(*result));
  }
}

// For results that serialise themselves with to_json_text().
template <typename T>
Answer to_json_answer(Result<T> result) {
  if (!result) return Rejection{std::move(result.error())};
  return JsonText{to_json_text(*result)};
}

// Wraps `fn(context, Args...)` so that its arguments are read from the call
// by name, in order; the first missing or ill-typed one rejects the call
// before `fn` runs.
template <typename... Args, typename Fn>
Handler typed(std::array<std::string_view, sizeof...(Args)> names, Fn fn) {
  return [names, fn](std::string_view command, const Json& args, Context& context) -> Answer {
    std::tuple<Args...> values;
    std::string error;
    const bool complete = [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (take_arg(args, command, names[I], std::get<I>(values), error) && ...);
    }(std::index_sequence_for<Args...>{});
    if (!complete) return Rejection{std::move(error)};
    return std::apply([&](auto&... value) -> Answer { return fn(context, std::move(value)...); }, values);
  };
}

}  // namespace ovek::lib
