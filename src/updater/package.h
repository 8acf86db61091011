#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace ovek::updater {

// Unpacks the gzip-compressed tar archive read from `fd` (from its start)
// into the existing, empty folder `destination`. Entries are relative paths
// without ".."; only files, folders and relative links that stay inside the
// folder are accepted; special permission bits are dropped.
std::expected<void, std::string> unpack_package(int fd, const std::filesystem::path& destination);

}  // namespace ovek::updater
