#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/answer.h"
#include "ovek/errors.h"
#include "ovek/file_version.h"
#include "ovek/path_auth.h"
#include "ovek/state.h"

namespace ovek {

inline constexpr std::uint64_t kTextDocumentLimit = 2'097'152;
inline constexpr std::uint64_t kBinaryDocumentLimit = 52'428'800;

// A text document and the version of the file it was read from.
struct DocumentText {
  std::string content;
  FileVersion version;
};

struct OpenedDocument {
  std::string path;
  std::string content;
  FileVersion version;
};

void to_json(lib::Json& json, const DocumentText& document);
void to_json(lib::Json& json, const OpenedDocument& document);

// The whole file as text, each invalid UTF-8 sequence replaced by U+FFFD.
Result<DocumentText> read_document(const ScopedEntry& entry);

// Opens one document on its own: no folder stays open, the file is in scope.
Result<OpenedDocument> open_file(OvekState& state, std::string_view path);
// As open_file for images and PDFs, without reading them; answers the canonical path.
Result<std::string> open_file_binary(OvekState& state, std::string_view path);

Result<DocumentText> read_file(OvekState& state, std::string_view path);
// The file's bytes as they are.
Result<std::string> read_file_binary(OvekState& state, std::string_view path);

// An image the preview of `document` (none: the untitled document) shows. `source` is the image's
// path as written, decoded: absolute, or relative to the document's folder. Only images inside the
// workspace folder are read, or, with one file open, inside that file's folder and below.
Result<std::string> read_preview_image(OvekState& state, const std::optional<std::string>& document,
                                       std::string_view source);

// With `base`, refuses with "changedOnDisk" (writing nothing) when a file at
// the path is no longer that version; a file gone since is written again.
// Answers the version written.
Result<FileVersion> write_file(OvekState& state, std::string_view path, std::string_view content,
                               const std::optional<FileVersion>& base);
// The version of the text document at the path, none when nothing is there;
// scope and errors as read_file.
Result<std::optional<FileVersion>> file_version(OvekState& state, std::string_view path);
// Writes anywhere (no scope check) and makes the result the opened file; answers its canonical path.
Result<std::string> save_file_as(OvekState& state, std::string_view path, std::string_view content);

// An exported copy of a document, written atomically at a path the user chose (HTML only); the
// workspace stays as it is. Answers the canonical path.
Result<std::string> export_file(std::string_view path, std::string_view content);

Result<void> close_file(OvekState& state);
Result<void> clear_workspace(OvekState& state);

}  // namespace ovek
