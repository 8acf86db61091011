#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lib/answer.h"

// The shell's own files in the user's config folder (stores, window state).
// Knows nothing of GTK, so it is tested without a display.
namespace ovek::shell {

// The JSON object in a file's text; none for anything else (not JSON, not an
// object, or nested so deeply that writing it out again would exhaust the stack).
std::optional<lib::Json> parse_json_object(std::string_view text);

// The file's text; none when it cannot be read.
std::optional<std::string> read_config_file(const std::filesystem::path& file);

// Replaces the file with `text` at once. What it holds is private: its folder
// is made 0700 and the file 0600, and an existing folder or file that others
// may read or write is narrowed to that first.
std::expected<void, std::string> write_private_file(const std::filesystem::path& file, std::string_view text);

}  // namespace ovek::shell
