#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ovek/errors.h"
#include "ovek/state.h"

namespace ovek {

// Only the folder is a place to create in, never the individually opened file.
Result<NativePath> validate_create_target(std::string_view path, const std::optional<NativePath>& root);

struct Transfer {
  NativePath source;
  NativePath destination;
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

// One step, so that an entry appearing at `destination` after the checks is never replaced.
Result<void> rename_no_replace(const NativePath& source, const NativePath& destination);

// For file systems that refuse the no-replace flag: a hard link never replaces either.
Result<void> move_by_link(const NativePath& source, const NativePath& destination);

// Passes over symbolic links; the first failure ends it and what was copied stays.
Result<void> copy_recursive(const NativePath& source, const NativePath& destination);

}  // namespace ovek
