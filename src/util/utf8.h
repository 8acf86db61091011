#pragma once

#include <string>
#include <string_view>

namespace ovek::util {

// Native paths and names are byte strings; every one that leaves the core
// becomes text with each invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// How many bytes of `bytes` end where a character ends: a multi-byte sequence cut off at the end,
// which the bytes that follow may complete, is left out (at most three bytes).
std::size_t utf8_complete_length(std::string_view bytes);

}  // namespace ovek::util
