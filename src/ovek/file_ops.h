#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "ovek/errors.h"
#include "ovek/path_auth.h"
#include "ovek/state.h"

namespace ovek {

// Only the folder is a place to create in, never the individually opened file.
Result<ScopedEntry> validate_create_target(std::string_view path, const std::optional<NativePath>& root);

struct Transfer {
  ScopedEntry source;
  ScopedEntry destination;
};

// A file keeps a document or binary-document name, so that it can still be opened.
Result<Transfer> validate_transfer(std::string_view from, std::string_view to, const std::optional<NativePath>& root);

// The answers carry canonical paths as text.
Result<std::string> create_file(OvekState& state, std::string_view path);
Result<void> create_dir(OvekState& state, std::string_view path);
Result<std::string> move_entry(OvekState& state, std::string_view from, std::string_view to);
Result<void> copy_entry(OvekState& state, std::string_view from, std::string_view to);
// To the Trash: nothing is ever deleted for good.
Result<void> delete_entry(OvekState& state, std::string_view path);

// renameat2's signature, so that tests can stand in for a file system's answers.
using Renamer = int (*)(int from_folder, const char* from, int to_folder, const char* to, unsigned int flags);

// One step, so that an entry appearing at `destination` after the checks is
// never replaced. Where the file system refuses the no-replace flag, a file
// moves by a hard link, and a folder by a plain rename once nothing is seen
// at the destination.
Result<void> rename_no_replace(const ScopedEntry& source, const ScopedEntry& destination, Renamer rename = ::renameat2);

// For file systems that refuse the no-replace flag: a hard link never replaces either.
Result<void> move_by_link(const ScopedEntry& source, const ScopedEntry& destination);

// Passes over symbolic links; the first failure ends it and what was copied stays.
Result<void> copy_recursive(const ScopedEntry& source, const ScopedEntry& destination);

}  // namespace ovek
