#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/answer.h"
#include "ovek/file_version.h"

namespace ovek::lib {

// Converts one named argument of a call. Returns false and fills `problem`
// when the value is absent (and required) or has the wrong type.
bool read_arg(const Json& value, std::string& out, std::string& problem);
bool read_arg(const Json& value, bool& out, std::string& problem);
bool read_arg(const Json& value, std::uint16_t& out, std::string& problem);
bool read_arg(const Json& value, std::uint32_t& out, std::string& problem);
bool read_arg(const Json& value, FileVersion& out, std::string& problem);

template <typename T>
bool read_arg(const Json& value, std::vector<T>& out, std::string& problem) {
  if (!value.is_array()) {
    problem = "expected a list";
    return false;
  }
  out.clear();
  out.reserve(value.size());
  for (const Json& item : value) {
    T converted{};
    if (!read_arg(item, converted, problem)) {
      problem = "list item: " + problem;
      return false;
    }
    out.push_back(std::move(converted));
  }
  return true;
}

// Optional arguments: absent and null mean the same.
template <typename T>
bool read_arg(const Json& value, std::optional<T>& out, std::string& problem) {
  if (value.is_null()) {
    out.reset();
    return true;
  }
  T converted{};
  if (!read_arg(value, converted, problem)) return false;
  out = std::move(converted);
  return true;
}

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Looks `name` up in the call's arguments (unknown keys are ignored) and
// converts it; on failure `error` names the argument and the command.
template <typename T>
bool take_arg(const Json& args, std::string_view command, std::string_view name, T& out, std::string& error) {
  static const Json kAbsent;
  const Json* value = &kAbsent;
  if (args.is_object()) {
    if (auto found = args.find(name); found != args.end()) value = &*found;
  }
  std::string problem;
  if (value->is_null() && !IsOptional<T>::value) {
    problem = "missing required value";
  } else if (read_arg(*value, out, problem)) {
    return true;
  }
  error = "invalid argument `" + std::string(name) + "` of command `" + std::string(command) + "`: " + problem;
  return false;
}

}  // namespace ovek::lib
