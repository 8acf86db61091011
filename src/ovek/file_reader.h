#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

struct io_uring;

namespace ovek {

// Reads whole files of at most `limit` bytes into one buffer reused from
// file to file (search reads thousands of files per call).
class FileReader {
 public:
  explicit FileReader(std::size_t limit);

  enum class Outcome { kRead, kTooLarge, kFailed };

  // On kRead `bytes` views the content until the next read; on kFailed
  // `error_number` says why. Opens `name` in the folder open as
  // `folder_fd`, never through a symbolic link.
  Outcome read(int folder_fd, const char* name, std::string_view& bytes, int& error_number);

 private:
  std::size_t limit_;
  std::string buffer_;
};

// Reads batches of files through io_uring: the open, read and close of a
// whole batch go to the kernel in one submission, which saves most of the
// per-file system call cost. Usable only when available() (io_uring may be
// missing or disabled); FileReader is the fallback.
class BatchReader {
 public:
  static constexpr unsigned kBatchSize = 16;

  explicit BatchReader(std::size_t limit);
  ~BatchReader();
  BatchReader(const BatchReader&) = delete;
  BatchReader& operator=(const BatchReader&) = delete;

  bool available() const { return ring_ != nullptr; }
  bool full() const { return count_ == kBatchSize; }
  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }

  // Queues `name` (kept alive by the caller until the batch is read) in
  // the folder open as `folder_fd`.
  void add(int folder_fd, const char* name);
  // Reads every queued file; then result(i) tells each one's outcome.
  void read_batch();
  // The outcome of the i-th queued file; the bytes stay valid until clear().
  FileReader::Outcome result(std::size_t i, std::string_view& bytes);
  void clear() { count_ = 0; }

 private:
  struct Pending {
    int folder_fd;
    const char* name;
    int read_result;
  };

  std::size_t limit_;
  std::unique_ptr<io_uring> ring_;
  std::unique_ptr<char[]> buffers_[kBatchSize];
  Pending pending_[kBatchSize];
  std::size_t count_ = 0;
  FileReader fallback_;
};

}  // namespace ovek
