#include "util/atomic_write.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "util/unique_fd.h"

namespace ovek::util {
namespace {

using Outcome = std::expected<void, int>;
using Written = std::expected<struct stat, int>;

std::unexpected<int> failure(int error_number) { return std::unexpected(error_number); }

Outcome write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return failure(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// A link is written at its final target; a name that does not exist yet stays as given.
std::expected<std::string, int> target_of(const std::string& path) {
  const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  if (resolved) return std::string(resolved.get());
  const int error_number = errno;
  struct stat info {};
  if (error_number == ENOENT && lstat(path.c_str(), &info) != 0) return path;
  return failure(error_number);
}

struct TempFile {
  UniqueFd fd;
  std::string name;
};

// Not mkostemp: it always creates 0600, where a new file should get 0666 less the umask.
std::expected<TempFile, int> create_temp(int folder_fd, std::string_view name, mode_t mode) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr std::string_view kMarker = ".ovek-";
  constexpr std::size_t kRandomLength = 6;
  const std::size_t kept = std::min(name.size(), NAME_MAX - 1 - kMarker.size() - kRandomLength);
  std::string prefix = ".";
  prefix.append(name.substr(0, kept)).append(kMarker);
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[kRandomLength];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return failure(errno);
    std::string temp = prefix;
    for (const unsigned char value : random) temp += kAlphabet[value % kAlphabet.size()];
    UniqueFd fd(openat(folder_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd) return TempFile{std::move(fd), std::move(temp)};
    if (errno != EEXIST) return failure(errno);
  }
  return failure(EEXIST);
}

Written write_in_place(int fd, std::string_view bytes) {
  if (ftruncate(fd, 0) != 0) return failure(errno);
  if (auto written = write_all(fd, bytes); !written) return failure(written.error());
  struct stat info {};
  if (fsync(fd) != 0 || fstat(fd, &info) != 0) return failure(errno);
  return info;
}

void copy_extended_attributes(int from, int to) {
  const ssize_t size = flistxattr(from, nullptr, 0);
  if (size <= 0) return;
  std::string names(static_cast<std::size_t>(size), '\0');
  const ssize_t listed = flistxattr(from, names.data(), names.size());
  if (listed <= 0) return;
  names.resize(static_cast<std::size_t>(listed));
  for (std::size_t start = 0; start < names.size(); start += std::strlen(names.c_str() + start) + 1) {
    const char* name = names.c_str() + start;
    const ssize_t length = fgetxattr(from, name, nullptr, 0);
    if (length < 0) continue;
    std::string value(static_cast<std::size_t>(length), '\0');
    const ssize_t copied = fgetxattr(from, name, value.data(), value.size());
    if (copied >= 0) fsetxattr(to, name, value.data(), static_cast<std::size_t>(copied), 0);
  }
}

// The file being replaced, open for writing, as fstat saw it.
struct Existing {
  int fd;
  struct stat info;
};

// Writes `bytes` to a new temporary file beside `name` (made with
// `new_file_mode` when there is no file to replace) and renames it over
// `name`. The temporary file first takes an existing target's owner and
// group; where that is not allowed (a file we do not own, or of a group we
// are not in), the target is written in place instead, which keeps them.
Written replace_through_temp(int folder_fd, const std::string& name, std::string_view bytes,
                             const Existing* existing, const WriteHooks& hooks, mode_t new_file_mode) {
  auto temp = create_temp(folder_fd, name, existing != nullptr ? 0600 : new_file_mode);
  if (!temp) {
    // A folder we may not add names to can still hold a file we may write: save it in place.
    if (existing != nullptr && (temp.error() == EACCES || temp.error() == EPERM)) {
      return write_in_place(existing->fd, bytes);
    }
    return failure(temp.error());
  }
  if (existing != nullptr && fchown(temp->fd.get(), existing->info.st_uid, existing->info.st_gid) != 0) {
    const int code = errno;
    unlinkat(folder_fd, temp->name.c_str(), 0);
    if (code == EPERM) return write_in_place(existing->fd, bytes);
    return failure(code);
  }
  Outcome outcome = write_all(temp->fd.get(), bytes);
  if (outcome && existing != nullptr) {
    copy_extended_attributes(existing->fd, temp->fd.get());
    // After the owner: changing it may clear set-user-ID bits that the mode restores.
    if (fchmod(temp->fd.get(), existing->info.st_mode & 07777) != 0) outcome = failure(errno);
  }
  if (outcome && fsync(temp->fd.get()) != 0) outcome = failure(errno);
  // Renaming keeps the size, modification time and inode seen here.
  struct stat written {};
  if (outcome && fstat(temp->fd.get(), &written) != 0) outcome = failure(errno);
  if (close(temp->fd.release()) != 0 && outcome) outcome = failure(errno);
  if (outcome && hooks.before_rename) {
    if (const int injected = hooks.before_rename(temp->name); injected != 0) outcome = failure(injected);
  }
  if (outcome && renameat(folder_fd, temp->name.c_str(), folder_fd, name.c_str()) != 0) outcome = failure(errno);
  if (!outcome) {
    unlinkat(folder_fd, temp->name.c_str(), 0);
    return failure(outcome.error());
  }
  if (!hooks.defer_folder_sync) sync_folder(folder_fd);
  return written;
}

}  // namespace

void sync_folder(int folder_fd) {
  const UniqueFd folder(openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder) fsync(folder.get());
}

std::expected<struct stat, int> write_file_atomically_at(int folder_fd, const std::string& name, std::string_view bytes,
                                                  const WriteHooks& hooks, mode_t new_file_mode) {
  struct stat old {};
  if (fstatat(folder_fd, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return failure(errno);
    return replace_through_temp(folder_fd, name, bytes, nullptr, hooks, new_file_mode);
  }
  if (S_ISLNK(old.st_mode)) return failure(ELOOP);
  if (S_ISDIR(old.st_mode)) return failure(EISDIR);
  if (!S_ISREG(old.st_mode)) return failure(EOPNOTSUPP);
  // Opening the file for writing lets the system say whether we may write
  // it (mode, owner, access lists), and holds the file that was looked at.
  // Non-blocking, so a named pipe swapped in since cannot hang the save.
  const UniqueFd file(openat(folder_fd, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file) return failure(errno);
  Existing existing{file.get(), {}};
  if (fstat(file.get(), &existing.info) != 0) return failure(errno);
  if (!S_ISREG(existing.info.st_mode)) return failure(EOPNOTSUPP);
  // Renaming over one name of a hard-linked file would split it from the others: rewrite in place.
  if (existing.info.st_nlink > 1) return write_in_place(file.get(), bytes);
  return replace_through_temp(folder_fd, name, bytes, &existing, hooks, new_file_mode);
}

std::expected<struct stat, int> write_file_atomically(const std::string& path, std::string_view bytes,
                                               const WriteHooks& hooks, mode_t new_file_mode) {
  const auto target = target_of(path);
  if (!target) return failure(target.error());
  const std::size_t slash = target->rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target->substr(0, slash);
  const UniqueFd folder_fd(open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder_fd) return failure(errno);
  return write_file_atomically_at(folder_fd.get(), target->substr(slash + 1), bytes, hooks, new_file_mode);
}

}  // namespace ovek::util
