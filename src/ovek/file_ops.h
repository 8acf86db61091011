#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ovek/errors.h"
#include "ovek/state.h"

namespace ovek {

// Where a new entry may go: authorized against the folder alone, and free.
Result<NativePath> validate_create_target(std::string_view path, const std::optional<NativePath>& root);

struct Transfer {
  NativePath source;
  NativePath destination;
};

// An existing source and a free destination, both in the folder; a file
// keeps a document or binary-document name, and a folder never lands in itself.
Result<Transfer> validate_transfer(std::string_view from, std::string_view to, const std::optional<NativePath>& root);

// The answers carry canonical paths as text.
Result<std::string> create_file(OvekState& state, std::string_view path);
Result<void> create_dir(OvekState& state, std::string_view path);
Result<std::string> move_entry(OvekState& state, std::string_view from, std::string_view to);
Result<void> copy_entry(OvekState& state, std::string_view from, std::string_view to);
// Moves the entry to the Trash; nothing is ever deleted for good.
Result<void> delete_entry(OvekState& state, std::string_view path);

// Renames in one step and never replaces what is at `destination`, even one
// that appears after the checks: "alreadyExists" or "moveFailed: …".
Result<void> rename_no_replace(const NativePath& source, const NativePath& destination);

// rename_no_replace for an entry that is no folder where the file system
// refuses the no-replace flag: a hard link, which never replaces, then an unlink.
Result<void> move_by_link(const NativePath& source, const NativePath& destination);

// Copies a file, or a folder with everything below it except symbolic links;
// stops at the first failure and keeps what was copied. "copyFailed: …".
Result<void> copy_recursive(const NativePath& source, const NativePath& destination);

}  // namespace ovek
