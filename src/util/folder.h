#pragma once

#include <dirent.h>

#include <expected>
#include <memory>
#include <string_view>

#include "util/unique_fd.h"

namespace ovek::util {

struct FolderCloser {
  void operator()(DIR* folder) const { closedir(folder); }
};

// An open folder listing, closed when it goes.
using FolderListing = std::unique_ptr<DIR, FolderCloser>;

enum class EntryKind { kFolder, kFile, kOther, kUnreadable };

// The kind of a listed entry without following a symbolic link (a link is
// kOther): the listing's own type when the file system gives one, else a
// look at the entry.
EntryKind entry_kind(DIR* folder, const dirent& entry);

// Opens the folder at `path`, an absolute path without links, "." or "..",
// one component at a time without following a link: when a component has
// been swapped for a link since the path was resolved, the open fails (ELOOP
// or ENOTDIR) instead of leading elsewhere. `flags` apply to the folder
// itself: O_PATH to act in it, O_RDONLY to list it.
std::expected<UniqueFd, int> open_folder_without_links(std::string_view path, int flags);

// The listing of the sub-folder `name` of the folder open as `folder_fd`,
// never entered through a link; null with errno set when it cannot be listed.
FolderListing list_sub_folder(int folder_fd, const char* name);

}  // namespace ovek::util
