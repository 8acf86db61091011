#include "ovek/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gio/gio.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "ovek/path_auth.h"
#include "util/folder.h"
#include "util/path.h"
#include "util/utf8.h"

namespace ovek {
namespace {

Result<std::optional<NativePath>> read_root(OvekState& state) {
  auto root = state.root.lock();
  if (!root) return fail(error::kLockPoisoned);
  return **root;
}

bool is_folder(const NativePath& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

  // A failed close of a written file may be the first word of a lost write.
  int close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

Result<void> write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return fail_os(error::kCopyFailed, errno);
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return {};
}

Result<void> copy_content(int in, int out) {
  std::vector<char> buffer(std::size_t{1} << 16);
  while (true) {
    const ssize_t got = read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail_os(error::kCopyFailed, errno);
    if (got == 0) return {};
    if (auto written = write_all(out, buffer.data(), static_cast<std::size_t>(got)); !written) return written;
  }
}

Result<void> copy_file(const NativePath& source, const NativePath& destination) {
  // Non-blocking so that a named pipe without a writer reads as empty instead of hanging.
  FileDescriptor in(open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!in) return fail_os(error::kCopyFailed, errno);
  struct stat info {};
  if (fstat(in.get(), &info) != 0) return fail_os(error::kCopyFailed, errno);
  const mode_t permissions = info.st_mode & 0777;
  FileDescriptor out(open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, permissions));
  if (!out) return fail_os(error::kCopyFailed, errno);

  auto copied = copy_content(in.get(), out.get());
  if (copied && fchmod(out.get(), permissions) != 0) copied = fail_os(error::kCopyFailed, errno);
  if (out.close() != 0 && copied) copied = fail_os(error::kCopyFailed, errno);
  // The file is ours (created exclusively); a partial copy must not pass for a whole one.
  if (!copied) unlink(destination.c_str());
  return copied;
}

Result<std::vector<std::string>> list_names(const NativePath& folder) {
  const util::FolderListing listing(opendir(folder.c_str()));
  if (!listing) return fail_os(error::kCopyFailed, errno);
  std::vector<std::string> names;
  // readdir cannot step past an entry it fails to read, so such a failure ends the listing.
  while (const dirent* entry = readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

Result<void> copy_folder(const NativePath& source, const NativePath& destination) {
  if (mkdir(destination.c_str(), 0777) != 0) return fail_os(error::kCopyFailed, errno);
  auto names = list_names(source);
  if (!names) return std::unexpected(std::move(names.error()));
  for (const auto& name : *names) {
    auto copied = copy_recursive(util::join_path(source, name), util::join_path(destination, name));
    if (!copied) return copied;
  }
  return {};
}

}  // namespace

Result<NativePath> validate_create_target(std::string_view path, const std::optional<NativePath>& root) {
  if (!root) return fail(error::kNoWorkspace);
  auto resolved = authorize_path(path, root, std::nullopt);
  if (!resolved) return resolved;
  struct stat info {};
  if (stat(resolved->c_str(), &info) == 0) return fail(error::kAlreadyExists);
  return resolved;
}

Result<Transfer> validate_transfer(std::string_view from, std::string_view to, const std::optional<NativePath>& root) {
  if (!root) return fail(error::kNoWorkspace);
  auto source = authorize_path(from, root, std::nullopt);
  if (!source) return std::unexpected(std::move(source.error()));
  struct stat info {};
  if (lstat(source->c_str(), &info) != 0) return fail(error::kNotFound);
  auto destination = validate_create_target(to, root);
  if (!destination) return std::unexpected(std::move(destination.error()));
  if (S_ISREG(info.st_mode) && !is_document(*destination) && !is_binary_document(*destination)) {
    return fail(error::kUnsupported);
  }
  if (util::path_is_within(*destination, *source)) return fail(error::kInvalidTarget);
  return Transfer{std::move(*source), std::move(*destination)};
}

Result<std::string> create_file(OvekState& state, std::string_view path) {
  if (!is_document(path)) return fail(error::kUnsupported);
  auto root = read_root(state);
  if (!root) return std::unexpected(std::move(root.error()));
  auto target = validate_create_target(path, *root);
  if (!target) return target;
  // Exclusive creation keeps "alreadyExists" true for an entry that appeared after the check.
  FileDescriptor created(open(target->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!created) {
    const int code = errno;
    return code == EEXIST ? fail(error::kAlreadyExists) : fail_os(error::kCreateFailed, code);
  }
  created.close();
  auto canonical = canonicalize(*target);
  if (!canonical) return canonical;
  return util::utf8_lossy(*canonical);
}

Result<void> create_dir(OvekState& state, std::string_view path) {
  auto root = read_root(state);
  if (!root) return std::unexpected(std::move(root.error()));
  auto target = validate_create_target(path, *root);
  if (!target) return std::unexpected(std::move(target.error()));
  if (mkdir(target->c_str(), 0777) != 0) {
    const int code = errno;
    return code == EEXIST ? fail(error::kAlreadyExists) : fail_os(error::kCreateFailed, code);
  }
  return {};
}

Result<void> rename_no_replace(const NativePath& source, const NativePath& destination) {
  if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) return {};
  const int code = errno;
  if ((code == EINVAL || code == ENOSYS) && !is_folder(source)) return move_by_link(source, destination);
  return code == EEXIST ? fail(error::kAlreadyExists) : fail_os(error::kMoveFailed, code);
}

Result<void> move_by_link(const NativePath& source, const NativePath& destination) {
  if (link(source.c_str(), destination.c_str()) != 0) {
    const int code = errno;
    return code == EEXIST ? fail(error::kAlreadyExists) : fail_os(error::kMoveFailed, code);
  }
  if (unlink(source.c_str()) != 0) {
    const int code = errno;
    unlink(destination.c_str());
    return fail_os(error::kMoveFailed, code);
  }
  return {};
}

Result<std::string> move_entry(OvekState& state, std::string_view from, std::string_view to) {
  auto root = read_root(state);
  if (!root) return std::unexpected(std::move(root.error()));
  auto transfer = validate_transfer(from, to, *root);
  if (!transfer) return std::unexpected(std::move(transfer.error()));
  if (auto moved = rename_no_replace(transfer->source, transfer->destination); !moved) {
    return std::unexpected(std::move(moved.error()));
  }
  auto canonical = canonicalize(transfer->destination);
  if (!canonical) return canonical;
  {
    auto opened = state.opened_file.lock();
    if (!opened) return fail(error::kLockPoisoned);
    auto& file = **opened;
    if (file && util::path_is_within(*file, transfer->source)) {
      file = util::rebase_path(*file, transfer->source, *canonical);
    }
  }
  return util::utf8_lossy(*canonical);
}

Result<void> copy_recursive(const NativePath& source, const NativePath& destination) {
  struct stat info {};
  if (lstat(source.c_str(), &info) != 0) return fail_os(error::kCopyFailed, errno);
  if (S_ISLNK(info.st_mode)) return {};
  if (S_ISDIR(info.st_mode)) return copy_folder(source, destination);
  return copy_file(source, destination);
}

Result<void> copy_entry(OvekState& state, std::string_view from, std::string_view to) {
  auto root = read_root(state);
  if (!root) return std::unexpected(std::move(root.error()));
  auto transfer = validate_transfer(from, to, *root);
  if (!transfer) return std::unexpected(std::move(transfer.error()));
  return copy_recursive(transfer->source, transfer->destination);
}

Result<void> delete_entry(OvekState& state, std::string_view path) {
  auto root = read_root(state);
  if (!root) return std::unexpected(std::move(root.error()));
  if (!*root) return fail(error::kNoWorkspace);
  auto target = authorize_path(path, *root, std::nullopt);
  if (!target) return std::unexpected(std::move(target.error()));
  struct stat info {};
  if (lstat(target->c_str(), &info) != 0) return fail(error::kNotFound);
  if (*target == **root) return fail(error::kInvalidTarget);

  const std::unique_ptr<GFile, decltype(&g_object_unref)> file(g_file_new_for_path(target->c_str()), &g_object_unref);
  GError* raw_failure = nullptr;
  const bool trashed = g_file_trash(file.get(), nullptr, &raw_failure);
  const std::unique_ptr<GError, decltype(&g_error_free)> failure(raw_failure, &g_error_free);
  if (!trashed) return fail(error::kDeleteFailed, util::utf8_lossy(failure ? failure->message : ""));

  auto opened = state.opened_file.lock();
  if (!opened) return fail(error::kLockPoisoned);
  if (**opened && util::path_is_within(***opened, *target)) **opened = std::nullopt;
  return {};
}

}  // namespace ovek
