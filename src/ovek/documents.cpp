/*
 * Reads, writes and exports documents, and keeps the two state slots, the open folder and the
 * opened file, that decide which paths later calls may touch. Reads and writes inside the
 * workspace take a snapshot of the slots, have the path authorised against it and then work on the
 * resulting entry, an open folder plus a name, rather than on the path again. Opening a file and
 * saving under a new name take a path from anywhere and record it as the opened file, which later
 * calls then pass to the authorisation. Versions taken from a file's status let a write notice
 * that the file has changed since it was read.
 */
#include "ovek/documents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <utility>

#include "ovek/path_auth.h"
#include "util/atomic_write.h"
#include "util/unique_fd.h"
#include "util/utf8.h"

namespace ovek {
namespace {

enum class Kind { kMissing, kFolder, kRegular, kOther };

// The resolved entry itself: a link there now was swapped in after the check and counts as other.
Kind kind_of(const ScopedEntry& entry) {
  struct stat info {};
  // Any failure to look the name up counts as missing, not only ENOENT.
  if (fstatat(entry.folder.get(), entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return Kind::kMissing;
  if (S_ISDIR(info.st_mode)) return Kind::kFolder;
  if (S_ISREG(info.st_mode)) return Kind::kRegular;
  return Kind::kOther;
}

std::unexpected<Error> too_large(std::uint64_t size, std::uint64_t limit) {
  return fail(error::kTooLarge, std::to_string(size) + " > " + std::to_string(limit) + " bytes");
}

// The bytes and the file's status as it was before they were read: a
// change while reading then shows as a newer version, never hides behind one.
struct FileBytes {
  std::string bytes;
  struct stat info;
};

Result<FileBytes> read_open_file(int fd, std::uint64_t limit) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return fail_os(error::kReadFailed, errno);
  const auto size = static_cast<std::uint64_t>(info.st_size);
  // Refused before the buffer is allocated, so a huge file costs no memory.
  if (size > limit) return too_large(size, limit);
  // Room for one byte more than fstat promised tells a file that grew since.
  std::string bytes(size + 1, '\0');
  std::size_t filled = 0;
  // Reads at most one byte past the limit, which is enough to know the file is too large. With a
  // limit of 10 and a file of 4 bytes that grows to 12, the buffer goes from 5 to 10 to 11 bytes,
  // and the loop ends with 11 filled.
  while (filled <= limit) {
    if (filled == bytes.size()) bytes.resize(std::min<std::uint64_t>(bytes.size() * 2, limit + 1));
    const ssize_t count = read(fd, bytes.data() + filled, bytes.size() - filled);
    if (count < 0) {
      if (errno == EINTR) continue;
      return fail_os(error::kReadFailed, errno);
    }
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
  }
  if (filled > limit) {
    struct stat grown {};
    const bool restated = fstat(fd, &grown) == 0;
    // The larger of the two sizes is reported, since the file may have shrunk again after the read
    // and the message would then show a size within the limit.
    return too_large(restated ? std::max<std::uint64_t>(grown.st_size, filled) : filled, limit);
  }
  // Drops the spare room, so the text does not end in zero bytes.
  bytes.resize(filled);
  return FileBytes{std::move(bytes), info};
}

Result<FileBytes> read_limited(const ScopedEntry& entry, std::uint64_t limit) {
  // Non-blocking, so a FIFO swapped in for the file cannot hang the command.
  const util::UniqueFd file(
      openat(entry.folder.get(), entry.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
  if (!file) {
    // Kept aside because the fstatat below may overwrite errno.
    const int open_error = errno;
    struct stat info {};
    // The size is judged before the content, so an unreadable file too large says so first.
    if (fstatat(entry.folder.get(), entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        static_cast<std::uint64_t>(info.st_size) > limit) {
      return too_large(static_cast<std::uint64_t>(info.st_size), limit);
    }
    return fail_os(error::kReadFailed, open_error);
  }
  return read_open_file(file.get(), limit);
}

// The bytes of a regular file whose name `accepts`, up to the binary limit.
Result<std::string> read_binary_entry(const ScopedEntry& entry, bool (*accepts)(std::string_view)) {
  // The kind is judged before the name, so a folder called "scan.png" is reported as a folder and
  // not as an unsupported file.
  const Kind kind = kind_of(entry);
  if (kind == Kind::kFolder) return fail(error::kIsDirectory);
  if (kind != Kind::kRegular) return fail(error::kNotFound);
  if (!accepts(entry.path)) return fail(error::kUnsupported);
  auto read = read_limited(entry, kBinaryDocumentLimit);
  if (!read) return std::unexpected(std::move(read.error()));
  return std::move(read->bytes);
}

Result<FileVersion> write_bytes(const ScopedEntry& entry, std::string_view content) {
  const auto written = util::write_file_atomically_at(entry.folder.get(), entry.name, content);
  if (!written) return fail_os(error::kWriteFailed, written.error());
  // The version comes from the status the write itself returned, not from a new look at the name,
  // where another program may have put a different file by then.
  return version_of(*written);
}

// A name that now holds no file was deleted or moved away since the text was read: writing it brings it back.
Result<void> check_unchanged(const ScopedEntry& entry, const FileVersion& base) {
  struct stat info {};
  if (fstatat(entry.folder.get(), entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    return fail_os(error::kWriteFailed, errno);
  }
  // Any difference counts, whether the file is newer or older than the base.
  if (version_of(info) != base) return fail(error::kChangedOnDisk);
  return {};
}

// Passing nullopt empties the slot. A poisoned lock leaves the value as it was.
Result<void> set_slot(Slot<std::optional<NativePath>>& slot, std::optional<NativePath> value) {
  auto guard = slot.lock();
  if (!guard) return fail(error::kLockPoisoned);
  **guard = std::move(value);
  return {};
}

// Takes no state and so checks no workspace: the path may lie anywhere. The check for parent
// references has to see the path as given, because the canonical form no longer shows them.
Result<ScopedEntry> canonical_regular_file(std::string_view path) {
  if (auto checked = check_absolute_without_parent_refs(path); !checked) return std::unexpected(checked.error());
  auto canonical = canonicalize(path);
  if (!canonical) return std::unexpected(std::move(canonical.error()));
  auto entry = open_entry(*canonical);
  if (!entry) return entry;
  if (kind_of(*entry) != Kind::kRegular) return fail(error::kNotFound);
  return entry;
}

// Writes a file at a path the user chose in a dialog, wherever it is, when `accepts` its name;
// answers the canonical path written.
Result<NativePath> write_chosen_file(std::string_view path, std::string_view content, bool (*accepts)(std::string_view)) {
  if (auto checked = check_absolute_without_parent_refs(path); !checked) return std::unexpected(checked.error());
  if (!accepts(path)) return fail(error::kUnsupported);
  const auto resolved = resolve_for_check(path);
  if (!resolved) return resolved;
  // The file need not exist yet: only a folder is refused below, and a missing name is created by
  // the write.
  const auto entry = open_entry(*resolved);
  if (!entry) return std::unexpected(entry.error());
  if (kind_of(*entry) == Kind::kFolder) return fail(error::kIsDirectory);
  if (auto written = write_bytes(*entry, content); !written) return std::unexpected(written.error());
  return entry->path;
}

// The folder is cleared first, so this call never leaves the new file beside the old folder. The
// slots are locked one after the other; if the second lock fails, the folder is already closed.
Result<void> enter_single_file_mode(OvekState& state, const NativePath& canonical) {
  if (auto closed = set_slot(state.root, std::nullopt); !closed) return closed;
  return set_slot(state.opened_file, canonical);
}

}  // namespace

void to_json(lib::Json& json, const DocumentText& document) {
  json = lib::Json{{"content", document.content}, {"version", document.version}};
}

void to_json(lib::Json& json, const OpenedDocument& document) {
  json = lib::Json{{"path", document.path}, {"content", document.content}, {"version", document.version}};
}

Result<DocumentText> read_document(const ScopedEntry& entry) {
  auto read = read_limited(entry, kTextDocumentLimit);
  if (!read) return std::unexpected(std::move(read.error()));
  // The version belongs to the bytes on disk, not to the converted text, and dates from before the
  // read.
  return DocumentText{util::utf8_lossy(read->bytes), version_of(read->info)};
}

Result<OpenedDocument> open_file(OvekState& state, std::string_view path) {
  const auto entry = canonical_regular_file(path);
  if (!entry) return std::unexpected(entry.error());
  // Judged on the canonical path, so a link's own name does not decide what may be opened.
  if (!is_document(entry->path)) return fail(error::kUnsupported);
  auto document = read_document(*entry);
  if (!document) return std::unexpected(std::move(document.error()));
  // The mode changes only after the read has succeeded; a file that cannot be read leaves the
  // workspace as it was.
  if (auto entered = enter_single_file_mode(state, entry->path); !entered) return std::unexpected(entered.error());
  return OpenedDocument{util::utf8_lossy(entry->path), std::move(document->content), document->version};
}

// Reads no content and answers only the path. The bytes are fetched with read_file_binary, which
// passes the slot set here to the authorisation.
Result<std::string> open_file_binary(OvekState& state, std::string_view path) {
  const auto entry = canonical_regular_file(path);
  if (!entry) return std::unexpected(entry.error());
  if (!is_binary_document(entry->path)) return fail(error::kUnsupported);
  if (auto entered = enter_single_file_mode(state, entry->path); !entered) return std::unexpected(entered.error());
  return util::utf8_lossy(entry->path);
}

Result<DocumentText> read_file(OvekState& state, std::string_view path) {
  const auto snapshot = read_state(state);
  if (!snapshot) return std::unexpected(snapshot.error());
  const auto entry = authorize_entry(path, snapshot->root, snapshot->opened_file);
  if (!entry) return std::unexpected(entry.error());
  switch (kind_of(*entry)) {
    case Kind::kFolder:
      return fail(error::kIsDirectory);
    case Kind::kRegular:
      if (!is_document(entry->path)) return fail(error::kUnsupported);
      return read_document(*entry);
    case Kind::kMissing:
    case Kind::kOther:
      break;
  }
  return fail(error::kNotFound);
}

Result<std::string> read_file_binary(OvekState& state, std::string_view path) {
  const auto snapshot = read_state(state);
  if (!snapshot) return std::unexpected(snapshot.error());
  const auto entry = authorize_entry(path, snapshot->root, snapshot->opened_file);
  if (!entry) return std::unexpected(entry.error());
  return read_binary_entry(*entry, is_binary_document);
}

Result<std::string> read_preview_image(OvekState& state, const std::optional<std::string>& document,
                                       std::string_view source) {
  const auto snapshot = read_state(state);
  if (!snapshot) return std::unexpected(snapshot.error());
  if (!snapshot->root && !snapshot->opened_file) return fail(error::kNoWorkspace);
  std::filesystem::path wanted(source);
  if (document) {
    const auto shown = authorize_path(*document, snapshot->root, snapshot->opened_file);
    // An absolute `source` replaces the document's folder in the join. For the document
    // "/w/notes/a.md", "../img/p.png" becomes "/w/img/p.png".
    if (!shown) return std::unexpected(shown.error());
    // Resolved as the page resolves a relative address; where it really leads is checked below.
    wanted = (std::filesystem::path(*shown).parent_path() / wanted).lexically_normal();
  } else if (wanted.is_absolute()) {
    wanted = wanted.lexically_normal();
  }
  // Without an open folder the images may come from the opened file's own folder: "/w/a.md" gives
  // "/w". The check above guarantees that one of the two slots is set.
  const NativePath scope =
      snapshot->root ? *snapshot->root : std::filesystem::path(*snapshot->opened_file).parent_path().string();
  const auto entry = authorize_entry(wanted.string(), scope, std::nullopt);
  if (!entry) return std::unexpected(entry.error());
  return read_binary_entry(*entry, is_image);
}

Result<FileVersion> write_file(OvekState& state, std::string_view path, std::string_view content,
                               const std::optional<FileVersion>& base) {
  const auto snapshot = read_state(state);
  if (!snapshot) return std::unexpected(snapshot.error());
  const auto entry = validate_document_write(path, snapshot->root, snapshot->opened_file);
  if (!entry) return std::unexpected(entry.error());
  // Without a base nothing is compared, and the write replaces whatever is there.
  if (base) {
    if (auto unchanged = check_unchanged(*entry, *base); !unchanged) return std::unexpected(unchanged.error());
  }
  return write_bytes(*entry, content);
}

// An empty answer means the file is gone, which is not an error; a path that may not be read, a
// folder or an unsupported name is one.
Result<std::optional<FileVersion>> file_version(OvekState& state, std::string_view path) {
  const auto snapshot = read_state(state);
  if (!snapshot) return std::unexpected(snapshot.error());
  const auto entry = authorize_entry(path, snapshot->root, snapshot->opened_file);
  if (!entry) {
    // A file whose folder went away with it is as gone as the file alone.
    for (const int gone : {ENOENT, ENOTDIR}) {
      // The whole error is compared with one built here, so this matches only while path
      // resolution reports these cases through the same fail_os code.
      if (entry.error() == fail_os(error::kResolveFailed, gone).error()) return std::nullopt;
    }
    return std::unexpected(entry.error());
  }
  struct stat info {};
  if (fstatat(entry->folder.get(), entry->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    // The folder is still there but the name in it is not.
    if (errno == ENOENT) return std::nullopt;
    return fail_os(error::kReadFailed, errno);
  }
  if (S_ISDIR(info.st_mode)) return fail(error::kIsDirectory);
  if (!S_ISREG(info.st_mode)) return fail(error::kNotFound);
  if (!is_document(entry->path)) return fail(error::kUnsupported);
  return version_of(info);
}

Result<std::string> save_file_as(OvekState& state, std::string_view path, std::string_view content) {
  // The slot changes only after the write, so a failed save keeps the earlier file open. The open
  // folder is not touched.
  auto written = write_chosen_file(path, content, is_document);
  if (!written) return written;
  // The folder is canonical and the name now holds the written file: the path is canonical as it is.
  if (auto opened = set_slot(state.opened_file, *written); !opened) return std::unexpected(opened.error());
  return util::utf8_lossy(*written);
}

// Takes no state: the opened document stays the same, and the exported file does not become
// readable through this call.
Result<std::string> export_file(std::string_view path, std::string_view content) {
  auto written = write_chosen_file(path, content, [](std::string_view name) { return extension_in(name, kExportExtensions); });
  if (!written) return written;
  return util::utf8_lossy(*written);
}

// Leaves the open folder alone, unlike clear_workspace.
Result<void> close_file(OvekState& state) { return set_slot(state.opened_file, std::nullopt); }

Result<void> clear_workspace(OvekState& state) {
  // If this lock fails, the opened file is kept too.
  if (auto closed = set_slot(state.root, std::nullopt); !closed) return closed;
  return set_slot(state.opened_file, std::nullopt);
}

}  // namespace ovek
