#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>

#include "lib/answer.h"

namespace ovek {

// What tells one state of a file from another without reading it: its size,
// modification time and inode. The nanoseconds travel on their own so that
// JavaScript numbers hold every field exactly.
struct FileVersion {
  std::uint64_t size = 0;
  std::int64_t mtime = 0;
  std::uint32_t mtime_nsec = 0;
  std::uint64_t inode = 0;

  bool operator==(const FileVersion&) const = default;
};

FileVersion version_of(const struct stat& info);

// {"size", "mtime", "mtimeNsec", "inode"}, in this order.
void to_json(lib::Json& json, const FileVersion& version);

// The version an object of to_json's shape holds, or none when a field is
// missing or out of range; other fields are ignored.
std::optional<FileVersion> parse_version(const lib::Json& json);

}  // namespace ovek
