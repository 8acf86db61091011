#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace ovek::util {

struct WriteHooks {
  // Runs once the temporary file holds every byte, just before it replaces
  // the target; a nonzero error number abandons the write with that error.
  std::function<int(const std::string& temp_path)> before_rename;
};

// Replaces the file at `path` (a symbolic link is followed to its target)
// with `bytes` so that readers see either the old or the new content, never
// a mix. An existing file keeps its permission bits, and its owner, group
// and extended attributes where we may set them; a new one gets 0666 less
// the umask. Fails with the error number of the first failing call.
std::expected<void, int> write_file_atomically(const std::string& path, std::string_view bytes,
                                               const WriteHooks& hooks = {});

}  // namespace ovek::util
