#pragma once

#include <string>
#include <variant>

#include <nlohmann/json.hpp>

namespace ovek::lib {

// Field order is part of every answer's contract.
using Json = nlohmann::ordered_json;

// A file's content sent as the bytes themselves.
struct RawBytes {
  std::string data;
};

// A JSON answer already serialised, for big answers written as they are
// produced; the same bytes the Json value's compact output would give.
struct JsonText {
  std::string text;
};

// Rejects the caller's promise with this text: a workspace error string or
// the bridge's own words about an unknown command or a bad argument.
struct Rejection {
  std::string text;
};

using Answer = std::variant<Json, JsonText, RawBytes, Rejection>;

}  // namespace ovek::lib
