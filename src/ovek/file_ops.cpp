#include "ovek/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gio/gio.h>

#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

#include "util/folder.h"
#include "util/path.h"
#include "util/unique_fd.h"
#include "util/utf8.h"

namespace ovek {
namespace {

Result<std::optional<NativePath>> read_root(OvekState& state) {
  auto root = state.root.lock();
  if (!root) return fail(error::kLockPoisoned);
  return **root;
}

// The entry itself, a link not followed; false when there is none.
bool look_at(int folder, const std::string& name, struct stat& info) {
  return fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

std::unexpected<Error> move_failure(int code) {
  return code == EEXIST || code == ENOTEMPTY ? fail(error::kAlreadyExists) : fail_os(error::kMoveFailed, code);
}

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

Result<void> copy_at(int from_folder, const std::string& from, int to_folder, const std::string& to);

Result<void> copy_file(int from_folder, const std::string& from, int to_folder, const std::string& to) {
  // Non-blocking so that a named pipe without a writer reads as empty instead of hanging.
  const util::UniqueFd in(openat(from_folder, from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!in) return fail_os(error::kCopyFailed, errno);
  struct stat info {};
  if (fstat(in.get(), &info) != 0) return fail_os(error::kCopyFailed, errno);
  const mode_t permissions = info.st_mode & 0777;
  util::UniqueFd out(openat(to_folder, to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions));
  if (!out) return fail_os(error::kCopyFailed, errno);

  auto copied = copy_content(in.get(), out.get());
  if (copied && fchmod(out.get(), permissions) != 0) copied = fail_os(error::kCopyFailed, errno);
  // A failed close of a written file may be the first word of a lost write.
  if (close(out.release()) != 0 && copied) copied = fail_os(error::kCopyFailed, errno);
  // The file is ours (created exclusively); a partial copy must not pass for a whole one.
  if (!copied) unlinkat(to_folder, to.c_str(), 0);
  return copied;
}

Result<void> copy_folder(int from_folder, const std::string& from, int to_folder, const std::string& to) {
  if (mkdirat(to_folder, to.c_str(), 0777) != 0) return fail_os(error::kCopyFailed, errno);
  const util::FolderListing listing = util::list_sub_folder(from_folder, from.c_str());
  if (!listing) return fail_os(error::kCopyFailed, errno);
  // The new folder is opened as it was made: one swapped for a link since is not entered.
  const util::UniqueFd copy(openat(to_folder, to.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!copy) return fail_os(error::kCopyFailed, errno);
  std::vector<std::string> names;
  // readdir cannot step past an entry it fails to read, so such a failure ends the listing.
  while (const dirent* entry = readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  for (const auto& name : names) {
    if (auto copied = copy_at(dirfd(listing.get()), name, copy.get(), name); !copied) return copied;
  }
  return {};
}

Result<void> copy_at(int from_folder, const std::string& from, int to_folder, const std::string& to) {
  struct stat info {};
  if (!look_at(from_folder, from, info)) return fail_os(error::kCopyFailed, errno);
  if (S_ISLNK(info.st_mode)) return {};
  if (S_ISDIR(info.st_mode)) return copy_folder(from_folder, from, to_folder, to);
  return copy_file(from_folder, from, to_folder, to);
}

// Folders on file systems that refuse the no-replace flag: a plain rename,
// once nothing is at the destination. It could still replace an empty folder
// made there in between, which is accepted.
Result<void> rename_after_check(const ScopedEntry& source, const ScopedEntry& destination, Renamer rename) {
  struct stat info {};
  if (look_at(destination.folder.get(), destination.name, info)) return fail(error::kAlreadyExists);
  if (errno != ENOENT) return fail_os(error::kMoveFailed, errno);
  if (rename(source.folder.get(), source.name.c_str(), destination.folder.get(), destination.name.c_str(), 0) != 0) {
    return move_failure(errno);
  }
  return {};
}

// GIO moves the entry to the Trash by its path, so the entry is checked to
// be the one its verified folder holds right before, and to have left that
// folder after. A folder on the way swapped for a link during GIO's own few
// steps (between the check and its rename) is the window that remains: an
// entry of the same name elsewhere would go to the Trash instead (never
// deleted for good), which the second check then reports.
Result<void> trash(const ScopedEntry& target, const struct stat& checked) {
  constexpr std::string_view kChanged = "the entry changed while it was being moved to the Trash";
  struct stat by_path {};
  if (lstat(target.path.c_str(), &by_path) != 0 || by_path.st_dev != checked.st_dev || by_path.st_ino != checked.st_ino) {
    return fail(error::kDeleteFailed, kChanged);
  }
  const std::unique_ptr<GFile, decltype(&g_object_unref)> file(g_file_new_for_path(target.path.c_str()), &g_object_unref);
  GError* raw_failure = nullptr;
  const bool trashed = g_file_trash(file.get(), nullptr, &raw_failure);
  const std::unique_ptr<GError, decltype(&g_error_free)> failure(raw_failure, &g_error_free);
  if (!trashed) return fail(error::kDeleteFailed, util::utf8_lossy(failure ? failure->message : ""));
  struct stat left {};
  if (look_at(target.folder.get(), target.name, left) && left.st_dev == checked.st_dev && left.st_ino == checked.st_ino) {
    return fail(error::kDeleteFailed, kChanged);
  }
  return {};
}

}  // namespace

Result<ScopedEntry> validate_create_target(std::string_view path, const std::optional<NativePath>& root) {
  if (!root) return fail(error::kNoWorkspace);
  auto target = authorize_entry(path, root, std::nullopt);
  if (!target) return target;
  struct stat info {};
  if (look_at(target->folder.get(), target->name, info)) return fail(error::kAlreadyExists);
  return target;
}

Result<Transfer> validate_transfer(std::string_view from, std::string_view to, const std::optional<NativePath>& root) {
  if (!root) return fail(error::kNoWorkspace);
  auto source = authorize_entry(from, root, std::nullopt);
  if (!source) return std::unexpected(std::move(source.error()));
  struct stat info {};
  if (!look_at(source->folder.get(), source->name, info)) return fail(error::kNotFound);
  auto destination = validate_create_target(to, root);
  if (!destination) return std::unexpected(std::move(destination.error()));
  if (S_ISREG(info.st_mode) && !is_document(destination->path) && !is_binary_document(destination->path)) {
    return fail(error::kUnsupported);
  }
  if (util::path_is_within(destination->path, source->path)) return fail(error::kInvalidTarget);
  return Transfer{std::move(*source), std::move(*destination)};
}

Result<std::string> create_file(OvekState& state, std::string_view path) {
  if (!is_document(path)) return fail(error::kUnsupported);
  auto root = read_root(state);
  if (!root) return std::unexpected(std::move(root.error()));
  auto target = validate_create_target(path, *root);
  if (!target) return std::unexpected(std::move(target.error()));
  // Exclusive creation keeps "alreadyExists" true for an entry that appeared after the check.
  util::UniqueFd created(
      openat(target->folder.get(), target->name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!created) {
    const int code = errno;
    return code == EEXIST ? fail(error::kAlreadyExists) : fail_os(error::kCreateFailed, code);
  }
  // Its folder is canonical and the name is the file just made: the path is canonical as it is.
  return util::utf8_lossy(target->path);
}

Result<void> create_dir(OvekState& state, std::string_view path) {
  auto root = read_root(state);
  if (!root) return std::unexpected(std::move(root.error()));
  auto target = validate_create_target(path, *root);
  if (!target) return std::unexpected(std::move(target.error()));
  if (mkdirat(target->folder.get(), target->name.c_str(), 0777) != 0) {
    const int code = errno;
    return code == EEXIST ? fail(error::kAlreadyExists) : fail_os(error::kCreateFailed, code);
  }
  return {};
}

Result<void> rename_no_replace(const ScopedEntry& source, const ScopedEntry& destination, Renamer rename) {
  if (rename(source.folder.get(), source.name.c_str(), destination.folder.get(), destination.name.c_str(),
             RENAME_NOREPLACE) == 0) {
    return {};
  }
  const int code = errno;
  if (code != EINVAL && code != ENOSYS) return move_failure(code);
  struct stat info {};
  if (look_at(source.folder.get(), source.name, info) && S_ISDIR(info.st_mode)) {
    return rename_after_check(source, destination, rename);
  }
  return move_by_link(source, destination);
}

Result<void> move_by_link(const ScopedEntry& source, const ScopedEntry& destination) {
  if (linkat(source.folder.get(), source.name.c_str(), destination.folder.get(), destination.name.c_str(), 0) != 0) {
    return move_failure(errno);
  }
  if (unlinkat(source.folder.get(), source.name.c_str(), 0) != 0) {
    const int code = errno;
    unlinkat(destination.folder.get(), destination.name.c_str(), 0);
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
  // The moved entry is the canonical source under a canonical folder: the path is canonical as it is.
  const NativePath& source = transfer->source.path;
  const NativePath& destination = transfer->destination.path;
  {
    auto opened = state.opened_file.lock();
    if (!opened) return fail(error::kLockPoisoned);
    auto& file = **opened;
    if (file && util::path_is_within(*file, source)) file = util::rebase_path(*file, source, destination);
  }
  return util::utf8_lossy(destination);
}

Result<void> copy_recursive(const ScopedEntry& source, const ScopedEntry& destination) {
  struct stat info {};
  // The source was resolved, so a link there now was swapped in since the check.
  if (look_at(source.folder.get(), source.name, info) && S_ISLNK(info.st_mode)) return fail_os(error::kCopyFailed, ELOOP);
  return copy_at(source.folder.get(), source.name, destination.folder.get(), destination.name);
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
  auto target = authorize_entry(path, *root, std::nullopt);
  if (!target) return std::unexpected(std::move(target.error()));
  struct stat info {};
  if (!look_at(target->folder.get(), target->name, info)) return fail(error::kNotFound);
  if (target->path == **root) return fail(error::kInvalidTarget);
  if (auto trashed = trash(*target, info); !trashed) return trashed;

  auto opened = state.opened_file.lock();
  if (!opened) return fail(error::kLockPoisoned);
  if (**opened && util::path_is_within(***opened, target->path)) **opened = std::nullopt;
  return {};
}

}  // namespace ovek
