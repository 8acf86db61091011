#pragma once

#include <string>
#include <string_view>

namespace ovek::util {

// Appends `text` (valid UTF-8) as a JSON string literal, escaped exactly as
// the JSON library's compact output does, so streamed answers match it
// byte for byte.
void append_json_string(std::string& out, std::string_view text);

}  // namespace ovek::util
