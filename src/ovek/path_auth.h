#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "ovek/errors.h"
#include "ovek/state.h"
#include "util/unique_fd.h"

namespace ovek {

inline constexpr std::string_view kDocumentExtensions[] = {"md", "markdown", "txt", "json", "toml", "yaml", "yml"};
inline constexpr std::string_view kBinaryDocumentExtensions[] = {"png", "jpg", "jpeg", "svg", "gif", "webp", "pdf"};
inline constexpr std::string_view kImageExtensions[] = {"png", "jpg", "jpeg", "svg", "gif", "webp"};
inline constexpr std::string_view kExportExtensions[] = {"html", "htm"};

// The text after the last "." of the last component, ASCII-lowered; none
// when there is no dot, the only dot leads the name, or it is not UTF-8.
std::optional<std::string> extension_of(std::string_view path);

bool extension_in(std::string_view path, std::span<const std::string_view> list);
bool is_document(std::string_view path);
bool is_binary_document(std::string_view path);
bool is_image(std::string_view path);

// "absoluteRequired" or "parentRef" for a path as given, before any lookup;
// a NUL character, where the system would cut the path short, cannot be
// resolved: "resolveFailed: Invalid argument (os error 22)".
Result<void> check_absolute_without_parent_refs(std::string_view path);

// Where `path` really is: the canonical path of an existing entry, or the
// canonical parent joined with the name for one that does not exist yet.
Result<NativePath> resolve_for_check(std::string_view path);

// The resolved path, accepted only inside `root` or equal to `opened`.
Result<NativePath> authorize_path(std::string_view path, const std::optional<NativePath>& root,
                                  const std::optional<NativePath>& opened);

// A resolved path held as the descriptor of its folder and its last name.
// The folder was opened along the resolved path without following any link,
// and the commands act on the name with *at calls that never follow a link
// there either: whatever is swapped in after the check, they act at the
// place that was checked or fail.
struct ScopedEntry {
  NativePath path;
  util::UniqueFd folder;
  // "." for the file system's root.
  std::string name;
};

// Opens the folder of `resolved`, as resolve_for_check answers it;
// "resolveFailed: <os error>" when a folder on the way has changed since.
Result<ScopedEntry> open_entry(const NativePath& resolved);

// authorize_path, then open_entry.
Result<ScopedEntry> authorize_entry(std::string_view path, const std::optional<NativePath>& root,
                                    const std::optional<NativePath>& opened);

// authorize_entry, then refuses folders and non-document extensions.
Result<ScopedEntry> validate_document_write(std::string_view path, const std::optional<NativePath>& root,
                                            const std::optional<NativePath>& opened);

// The canonical path of an existing entry, or "resolveFailed: <os error>".
Result<NativePath> canonicalize(std::string_view path);

}  // namespace ovek
