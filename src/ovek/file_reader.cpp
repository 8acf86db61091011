#include "ovek/file_reader.h"

#include <fcntl.h>
#include <liburing.h>
#include <unistd.h>

#include <cerrno>

namespace ovek {

FileReader::FileReader(std::size_t limit) : limit_(limit) {}

FileReader::Outcome FileReader::read(int folder_fd, const char* name, std::string_view& bytes, int& error_number) {
  // Non-blocking, so a FIFO put in a file's place cannot hang the command;
  // never through a link, which may have been swapped in since the listing.
  const int fd = openat(folder_fd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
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

namespace ovek {

BatchReader::BatchReader(std::size_t limit) : limit_(limit), fallback_(limit) {
  auto ring = std::make_unique<io_uring>();
  if (io_uring_queue_init(kBatchSize * 4, ring.get(), 0) != 0) return;
  if (io_uring_register_files_sparse(ring.get(), kBatchSize) != 0) {
    io_uring_queue_exit(ring.get());
    return;
  }
  ring_ = std::move(ring);
}

BatchReader::~BatchReader() {
  if (ring_) io_uring_queue_exit(ring_.get());
}

void BatchReader::add(int folder_fd, const char* name) { pending_[count_++] = {folder_fd, name, 0}; }

void BatchReader::read_batch() {
  for (unsigned slot = 0; slot < count_; ++slot) {
    if (!buffers_[slot]) buffers_[slot] = std::make_unique_for_overwrite<char[]>(limit_ + 1);
    // Each file is opened into its own fixed slot; hard links make the read
    // and the close run even when the step before failed, so no slot stays open.
    io_uring_sqe* open = io_uring_get_sqe(ring_.get());
    io_uring_prep_openat_direct(open, pending_[slot].folder_fd, pending_[slot].name,
                                O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0, slot);
    open->flags |= IOSQE_IO_HARDLINK;
    io_uring_sqe_set_data64(open, kBatchSize);
    io_uring_sqe* read = io_uring_get_sqe(ring_.get());
    io_uring_prep_read(read, static_cast<int>(slot), buffers_[slot].get(), static_cast<unsigned>(limit_ + 1), 0);
    read->flags |= IOSQE_FIXED_FILE | IOSQE_IO_HARDLINK;
    io_uring_sqe_set_data64(read, slot);
    io_uring_sqe* close = io_uring_get_sqe(ring_.get());
    io_uring_prep_close_direct(close, slot);
    io_uring_sqe_set_data64(close, kBatchSize);
  }
  const unsigned expected = static_cast<unsigned>(count_) * 3;
  io_uring_submit_and_wait(ring_.get(), expected);
  for (unsigned seen = 0; seen < expected; ++seen) {
    io_uring_cqe* completion = nullptr;
    if (io_uring_wait_cqe(ring_.get(), &completion) != 0) break;
    const auto slot = io_uring_cqe_get_data64(completion);
    if (slot < kBatchSize) pending_[slot].read_result = completion->res;
    io_uring_cqe_seen(ring_.get(), completion);
  }
}

FileReader::Outcome BatchReader::result(std::size_t i, std::string_view& bytes) {
  const int read = pending_[i].read_result;
  // A file whose pages were not at hand may answer "try again" to the
  // non-blocking read: it is read the plain way.
  if (read == -EAGAIN) {
    int error_number = 0;
    return fallback_.read(pending_[i].folder_fd, pending_[i].name, bytes, error_number);
  }
  if (read < 0) return FileReader::Outcome::kFailed;
  // A read of a regular file ends early only at the end of the file.
  if (static_cast<std::size_t>(read) > limit_) return FileReader::Outcome::kTooLarge;
  bytes = std::string_view(buffers_[i].get(), static_cast<std::size_t>(read));
  return FileReader::Outcome::kRead;
}

}  // namespace ovek
