#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/answer.h"
#include "ovek/errors.h"
#include "ovek/file_version.h"

namespace ovek {

// The unsaved text of one open document, kept on disk so that a crash does
// not lose it. The paths are data only: nothing is ever opened through them.
struct Backup {
  // None for the untitled document.
  std::optional<std::string> path;
  std::string content;
  // The version of the file the text was based on.
  std::optional<FileVersion> version;
  // The folder open at the time; none in single-file mode.
  std::optional<std::string> root;
  // Milliseconds since the epoch.
  std::int64_t saved_at = 0;
};

// {"path", "content", "version", "root", "savedAt"}, in this order.
void to_json(lib::Json& json, const Backup& backup);

// $XDG_DATA_HOME/ovek, or ~/.local/share/ovek when that is unset or not
// absolute. Read on every call: the backups follow the environment.
Result<std::string> app_data_folder();

// Each function works in `data_folder` (see app_data_folder): the backups lie
// in its private sub-folder "backups", one file per document.

// Replaces the document's earlier backup, if any.
Result<void> write_backup(const std::string& data_folder, const Backup& backup);
// A document without a backup is fine.
Result<void> remove_backup(const std::string& data_folder, const std::optional<std::string>& path);
// Every backup, oldest first; a file that holds none is removed.
Result<std::vector<Backup>> list_backups(const std::string& data_folder);
Result<void> clear_backups(const std::string& data_folder);

// Whether the run before did not end with end_run (its marker is still
// there); then marks this run as going.
Result<bool> begin_run(const std::string& data_folder);
Result<void> end_run(const std::string& data_folder);

}  // namespace ovek
