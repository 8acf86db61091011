/*
 * Decides whether a path may be used and turns it into a place that later calls can act on. A path
 * passes the textual checks, is resolved through links to its canonical form, and only then is
 * compared with the root and the opened file; its folder is opened last, from the resolved path.
 * The order matters: comparing before resolving would let a link inside the root lead out of it.
 */
#include "ovek/path_auth.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "util/folder.h"
#include "util/path.h"
#include "util/utf8.h"

namespace ovek {
namespace {

std::string ascii_lower(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

}  // namespace

// "a/Notes.MD" gives "md", ".profile" gives none, "a.d/readme" gives none because only the last
// component counts, and "name." gives an empty extension.
std::optional<std::string> extension_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string_view extension = name.substr(dot + 1);
  if (!util::is_valid_utf8(extension)) return std::nullopt;
  return ascii_lower(extension);
}

// The path's extension is lowered before the comparison, so the entries of `list` must be lower
// case to be found.
bool extension_in(std::string_view path, std::span<const std::string_view> list) {
  const auto extension = extension_of(path);
  if (!extension) return false;
  for (const auto candidate : list) {
    if (*extension == candidate) return true;
  }
  return false;
}

bool is_document(std::string_view path) { return extension_in(path, kDocumentExtensions); }

bool is_binary_document(std::string_view path) { return extension_in(path, kBinaryDocumentExtensions); }

bool is_image(std::string_view path) { return extension_in(path, kImageExtensions); }

Result<void> check_absolute_without_parent_refs(std::string_view path) {
  if (!path.starts_with('/')) return fail(error::kAbsoluteRequired);
  for (const auto component : util::path_components(path)) {
    if (component == "..") return fail(error::kParentRef);
  }
  if (util::has_nul(path)) return fail_os(error::kResolveFailed, EINVAL);
  return {};
}

// realpath allocates its result when the second argument is null, so the pointer is released with
// free. It fails for an entry that does not exist, which is why resolve_for_check passes only the
// parent in that case.
Result<NativePath> canonicalize(std::string_view path) {
  const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(std::string(path).c_str(), nullptr), &std::free);
  if (!resolved) return fail_os(error::kResolveFailed, errno);
  return NativePath(resolved.get());
}

Result<NativePath> resolve_for_check(std::string_view path) {
  const std::string native(path);
  struct stat info {};
  // Worked out before stat refills `info`: lstat looks at the link itself, stat at what it points
  // to.
  const bool is_link = lstat(native.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
  if (stat(native.c_str(), &info) == 0) return canonicalize(native);

  // For a link whose target cannot be reached, parent plus name would describe the link and not
  // the place a write through it would go to.
  if (is_link) return fail(error::kDangling);
  const auto components = util::path_components(path);
  if (components.size() < 2 && !path.starts_with('/')) return fail(error::kSaveDirInvalid);
  if (components.empty() || components.back() == "..") return fail(error::kFileNameInvalid);
  const std::string_view name = components.back();
  // `name` has to be a view into `path`, as the pointer difference is its offset: for
  // "/tmp/new.md" it is 5 and the parent is "/tmp/".
  const std::string_view parent = path.substr(0, static_cast<std::size_t>(name.data() - path.data()));
  auto canonical_parent = canonicalize(parent.empty() ? "/" : parent);
  if (!canonical_parent) return canonical_parent;
  return util::join_path(*canonical_parent, name);
}

Result<NativePath> authorize_path(std::string_view path, const std::optional<NativePath>& root,
                                  const std::optional<NativePath>& opened) {
  if (auto checked = check_absolute_without_parent_refs(path); !checked) return std::unexpected(checked.error());
  if (!root && !opened) return fail(error::kNoWorkspace);
  auto resolved = resolve_for_check(path);
  if (!resolved) return resolved;
  if (root && util::path_is_within(*resolved, *root)) return resolved;
  // Admits that one file and nothing beside it. The texts are compared as they are, so `opened`
  // must hold a canonical path too.
  if (opened && *resolved == *opened) return resolved;
  return fail(error::kOutside);
}

// "/a/b.md" splits into folder "/a" and name "b.md", "/b.md" into "/" and "b.md", and "/" into "/"
// and ".". The path must be canonical, since a trailing slash is taken to mean the root.
Result<ScopedEntry> open_entry(const NativePath& resolved) {
  const std::size_t slash = resolved.rfind('/');
  if (slash == std::string::npos) return fail_os(error::kResolveFailed, EINVAL);
  const bool is_top = slash + 1 == resolved.size();
  const std::string_view folder = is_top || slash == 0 ? std::string_view("/") : std::string_view(resolved).substr(0, slash);
  auto opened = util::open_folder_without_links(folder, O_PATH);
  if (!opened) return fail_os(error::kResolveFailed, opened.error());
  return ScopedEntry{resolved, std::move(*opened), is_top ? "." : resolved.substr(slash + 1)};
}

Result<ScopedEntry> authorize_entry(std::string_view path, const std::optional<NativePath>& root,
                                    const std::optional<NativePath>& opened) {
  auto resolved = authorize_path(path, root, opened);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  return open_entry(*resolved);
}

Result<ScopedEntry> validate_document_write(std::string_view path, const std::optional<NativePath>& root,
                                            const std::optional<NativePath>& opened) {
  auto entry = authorize_entry(path, root, opened);
  if (!entry) return entry;
  struct stat info {};
  // A name that does not exist yet gets through, because fstatat fails for it. Testing this before
  // the extension means a folder called "notes.md" is reported as a folder.
  if (fstatat(entry->folder.get(), entry->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode)) {
    return fail(error::kIsDirectory);
  }
  // The resolved path is judged, so a link "a.md" that leads to "run.sh" is refused.
  if (!is_document(entry->path)) return fail(error::kUnsupported);
  return entry;
}

}  // namespace ovek
