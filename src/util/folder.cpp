/*
 * Classifies folder entries and opens folders without following a symbolic link. The opening
 * functions step from a descriptor already held, so a folder renamed meanwhile does not redirect
 * the next step. Open errors come back as error numbers, those of a listing in errno.
 */
#include "util/folder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "util/path.h"

namespace ovek::util {

EntryKind entry_kind(DIR* folder, const dirent& entry) {
  switch (entry.d_type) {
    case DT_DIR: return EntryKind::kFolder;
    case DT_REG: return EntryKind::kFile;
    case DT_UNKNOWN: break;
    default: return EntryKind::kOther;
  }
  struct stat info {};
  if (fstatat(dirfd(folder), entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::kUnreadable;
  if (S_ISDIR(info.st_mode)) return EntryKind::kFolder;
  if (S_ISREG(info.st_mode)) return EntryKind::kFile;
  return EntryKind::kOther;
}

std::expected<UniqueFd, int> open_folder_without_links(std::string_view path, int flags) {
  if (!path.starts_with('/')) return std::unexpected(EINVAL);
  const auto components = path_components(path);
  UniqueFd folder(open("/", (components.empty() ? flags : O_PATH) | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return std::unexpected(errno);
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (components[i] == "..") return std::unexpected(EINVAL);
    const std::string name(components[i]);
    // Folders on the way are opened with O_PATH, which needs no read permission on them; for /a/b
    // only b gets `flags`.
    const int step_flags = i + 1 == components.size() ? flags : O_PATH;
    UniqueFd next(openat(folder.get(), name.c_str(), step_flags | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return std::unexpected(errno);
    folder = std::move(next);
  }
  return folder;
}

FolderListing list_sub_folder(int folder_fd, const char* name) {
  const int fd = openat(folder_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  FolderListing listing(fdopendir(fd));
  if (!listing) {
    // fdopendir takes over the descriptor only on success, so it is closed here, and close could
    // overwrite the errno that the caller reads.
    const int error_number = errno;
    close(fd);
    errno = error_number;
  }
  return listing;
}

}  // namespace ovek::util
