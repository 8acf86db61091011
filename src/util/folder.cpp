#include "util/folder.h"

#include <fcntl.h>
#include <sys/stat.h>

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

}  // namespace ovek::util
