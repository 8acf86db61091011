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

#include "util/path.h"

namespace ovek::util {
namespace {

using Outcome = std::expected<void, int>;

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

// Not mkostemp: it always creates 0600, where a new file should get 0666 less the umask.
std::expected<std::pair<int, std::string>, int> create_temp(const std::string& folder, std::string_view name,
                                                           mode_t mode) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr std::string_view kMarker = ".ovek-";
  constexpr std::size_t kRandomLength = 6;
  const std::size_t kept = std::min(name.size(), NAME_MAX - 1 - kMarker.size() - kRandomLength);
  std::string hidden_name = ".";
  hidden_name.append(name.substr(0, kept)).append(kMarker);
  const std::string prefix = join_path(folder, hidden_name);
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[kRandomLength];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return failure(errno);
    std::string temp = prefix;
    for (const unsigned char value : random) temp += kAlphabet[value % kAlphabet.size()];
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return std::pair{fd, std::move(temp)};
    if (errno != EEXIST) return failure(errno);
  }
  return failure(EEXIST);
}

Outcome write_in_place(const std::string& target, std::string_view bytes) {
  const int fd = open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return failure(errno);
  Outcome outcome = write_all(fd, bytes);
  if (outcome && fsync(fd) != 0) outcome = failure(errno);
  if (close(fd) != 0 && outcome) outcome = failure(errno);
  return outcome;
}

void copy_extended_attributes(const std::string& from, int to) {
  const ssize_t size = listxattr(from.c_str(), nullptr, 0);
  if (size <= 0) return;
  std::string names(static_cast<std::size_t>(size), '\0');
  const ssize_t listed = listxattr(from.c_str(), names.data(), names.size());
  if (listed <= 0) return;
  names.resize(static_cast<std::size_t>(listed));
  for (std::size_t start = 0; start < names.size(); start += std::strlen(names.c_str() + start) + 1) {
    const char* name = names.c_str() + start;
    const ssize_t length = getxattr(from.c_str(), name, nullptr, 0);
    if (length < 0) continue;
    std::string value(static_cast<std::size_t>(length), '\0');
    const ssize_t copied = getxattr(from.c_str(), name, value.data(), value.size());
    if (copied >= 0) fsetxattr(to, name, value.data(), static_cast<std::size_t>(copied), 0);
  }
}

// Owner first: changing it may clear set-user-ID bits that the mode restores.
Outcome keep_attributes(int fd, const std::string& old_path, const struct stat& old) {
  if (fchown(fd, old.st_uid, old.st_gid) != 0 && errno != EPERM) return failure(errno);
  copy_extended_attributes(old_path, fd);
  if (fchmod(fd, old.st_mode & 07777) != 0) return failure(errno);
  return {};
}

// The rename is already done; failing to flush the folder cannot undo it.
void sync_folder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

std::expected<void, int> write_file_atomically(const std::string& path, std::string_view bytes,
                                               const WriteHooks& hooks) {
  const auto target = target_of(path);
  if (!target) return failure(target.error());
  struct stat old {};
  const bool exists = stat(target->c_str(), &old) == 0;
  const bool regular = exists && S_ISREG(old.st_mode);
  // Renaming over one name of a hard-linked file would split it from the others: rewrite in place.
  if (regular && old.st_nlink > 1) return write_in_place(*target, bytes);

  const std::size_t slash = target->rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target->substr(0, slash);
  const std::string_view name = std::string_view(*target).substr(slash == std::string::npos ? 0 : slash + 1);
  auto temp = create_temp(folder, name, exists ? 0600 : 0666);
  if (!temp) {
    // A folder we may not add names to can still hold a file we may write: save it in place.
    if (regular && (temp.error() == EACCES || temp.error() == EPERM)) return write_in_place(*target, bytes);
    return failure(temp.error());
  }
  const auto& [fd, temp_path] = *temp;

  Outcome outcome = write_all(fd, bytes);
  if (outcome && exists) outcome = keep_attributes(fd, *target, old);
  if (outcome && fsync(fd) != 0) outcome = failure(errno);
  if (close(fd) != 0 && outcome) outcome = failure(errno);
  if (outcome && hooks.before_rename) {
    if (const int injected = hooks.before_rename(temp_path); injected != 0) outcome = failure(injected);
  }
  if (outcome && rename(temp_path.c_str(), target->c_str()) != 0) outcome = failure(errno);
  if (!outcome) {
    unlink(temp_path.c_str());
    return outcome;
  }
  sync_folder(folder);
  return {};
}

}  // namespace ovek::util
