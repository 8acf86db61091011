#pragma once

#include <dirent.h>

#include <memory>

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

}  // namespace ovek::util
