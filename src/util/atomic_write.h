#pragma once

#include <sys/stat.h>

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace ovek::util {

struct WriteHooks {
  // Runs once the temporary file (named in the target's folder) holds every
  // byte, just before it replaces the target; a nonzero error number
  // abandons the write with that error.
  std::function<int(const std::string& temp_name)> before_rename;
  // The caller flushes the folder's entry itself (sync_folder, once for many
  // files) before it takes any of them as written.
  bool defer_folder_sync = false;
};

// Makes the entries of the folder open as `folder_fd` durable. A rename
// already done cannot be undone, so a failure here is not reported.
void sync_folder(int folder_fd);

// Replaces the file `name` of the folder open as `folder_fd` with `bytes` so
// that readers see either the old or the new content, never a mix. What the
// file's owner decided holds: a file we may not write fails with EACCES, a
// name that is not a regular file is never replaced (EISDIR for a folder,
// ELOOP for a link, EOPNOTSUPP for anything else), and an existing file
// keeps its permission bits, owner, group and extended attributes where we
// may set them, or is written in place. A new file gets new_file_mode less
// the umask, and its name shows only once it holds every byte.
// Answers the written file's status, taken on the descriptor it was written
// through; fails with the error number of the first failing call.
std::expected<struct stat, int> write_file_atomically_at(int folder_fd, const std::string& name, std::string_view bytes,
                                                  const WriteHooks& hooks = {}, mode_t new_file_mode = 0666);

// As write_file_atomically_at for a path; a symbolic link is followed to its target.
std::expected<struct stat, int> write_file_atomically(const std::string& path, std::string_view bytes,
                                               const WriteHooks& hooks = {}, mode_t new_file_mode = 0666);

}  // namespace ovek::util
