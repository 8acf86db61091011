#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ovek {

// Reads whole files of at most `limit` bytes into one buffer reused from
// file to file (search reads thousands of files per call).
class FileReader {
 public:
  explicit FileReader(std::size_t limit);

  enum class Outcome { kRead, kTooLarge, kFailed };

  // On kRead `bytes` views the content until the next read; on kFailed
  // `error_number` says why. Opens `path` relative to `folder_fd`
  // (AT_FDCWD for the current folder).
  Outcome read(int folder_fd, const char* path, std::string_view& bytes, int& error_number);

 private:
  std::size_t limit_;
  std::string buffer_;
};

}  // namespace ovek
