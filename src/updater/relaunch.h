#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace ovek::updater {

// The running program's file. Read it at start-up: once an update has
// replaced the folder, this path names the new program.
std::filesystem::path running_program();

// Replaces this process with `program` (no arguments). Returns only on failure.
std::expected<void, std::string> exec_program(const std::filesystem::path& program);

}  // namespace ovek::updater
