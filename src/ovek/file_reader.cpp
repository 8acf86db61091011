#include "ovek/file_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace ovek {

FileReader::FileReader(std::size_t limit) : limit_(limit) {}

FileReader::Outcome FileReader::read(int folder_fd, const char* path, std::string_view& bytes, int& error_number) {
  // Non-blocking, so a FIFO put in a file's place cannot hang the command.
  const int fd = openat(folder_fd, path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    error_number = errno;
    return Outcome::kFailed;
  }
  // One byte beyond the limit tells a file that is too large without a
  // separate size query.
  if (buffer_.size() < limit_ + 1) buffer_.resize(limit_ + 1);
  std::size_t filled = 0;
  Outcome outcome = Outcome::kRead;
  while (filled <= limit_) {
    const ssize_t count = ::read(fd, buffer_.data() + filled, limit_ + 1 - filled);
    if (count < 0) {
      if (errno == EINTR) continue;
      error_number = errno;
      outcome = Outcome::kFailed;
      break;
    }
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
  }
  close(fd);
  if (outcome == Outcome::kRead && filled > limit_) outcome = Outcome::kTooLarge;
  bytes = std::string_view(buffer_.data(), filled);
  return outcome;
}

}  // namespace ovek
