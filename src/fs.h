#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/answer.h"
#include "ovek/errors.h"

// The four file commands that, unlike the workspace commands, keep no state
// and apply no scope: any path the process may access is accepted. Their
// errors are plain texts ("stat failed: <os error text>"), not codes.
namespace ovek::fs {

inline constexpr std::uint64_t kReadLimitBytes = 2'097'152;

struct FsEntry {
  std::string name;
  // The requested folder path joined with the name.
  std::string path;
  // A symbolic link is never a folder here, whatever it points to.
  bool is_dir = false;
};

void to_json(lib::Json& json, const FsEntry& entry);

// The direct entries of `path`, folders first, then by Unicode lower-case
// name; a few build and tool folders are left out.
Result<std::vector<FsEntry>> list_dir(const std::string& path);

// The whole file as text, invalid UTF-8 replaced; at most kReadLimitBytes.
Result<std::string> read_file(const std::string& path);

// Creates or replaces the file atomically; the parent folder must exist. A
// file we may not write, or that is no regular file, is left as it is.
Result<void> write_file(const std::string& path, const std::string& content);

// HOME, else USERPROFILE, else "/".
std::string home_dir();

}  // namespace ovek::fs
