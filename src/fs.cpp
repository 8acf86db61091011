#include "fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "ovek/skipped_folders.h"
#include "util/atomic_write.h"
#include "util/folder.h"
#include "util/os_error.h"
#include "util/path.h"
#include "util/sort_key.h"
#include "util/unique_fd.h"
#include "util/utf8.h"

namespace ovek::fs {
namespace {

// Listings also leave out the build cache of one front-end framework.
bool is_left_out(std::string_view folder_name) { return is_skipped_folder(folder_name) || folder_name == ".angular"; }

std::unexpected<Error> fail_with(std::string_view prefix, int error_number) {
  return std::unexpected(std::string(prefix) + util::os_error_text(error_number));
}

struct Sortable {
  util::NameSortKey key;
  FsEntry entry;
  bool is_dir() const { return entry.is_dir; }
};

std::unexpected<Error> too_large(std::uint64_t size) {
  return std::unexpected("file too large (" + std::to_string(size) + " bytes, limit " +
                         std::to_string(kReadLimitBytes) + ")");
}

}  // namespace

void to_json(lib::Json& json, const FsEntry& entry) {
  json = lib::Json{{"name", entry.name}, {"path", entry.path}, {"isDir", entry.is_dir}};
}

Result<std::vector<FsEntry>> list_dir(const std::string& path) {
  if (util::has_nul(path)) return fail_with("read_dir failed: ", EINVAL);
  const util::FolderListing listing(opendir(path.c_str()));
  if (!listing) return fail_with("read_dir failed: ", errno);

  std::vector<Sortable> entries;
  // An entry that cannot be read ends the listing with what was read so far.
  while (const dirent* entry = readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    const util::EntryKind kind = util::entry_kind(listing.get(), *entry);
    if (kind == util::EntryKind::kUnreadable) continue;
    const bool is_dir = kind == util::EntryKind::kFolder;
    if (is_dir && is_left_out(name)) continue;
    std::string text_name = util::utf8_lossy(name);
    FsEntry listed{text_name, util::utf8_lossy(util::join_path(path, name)), is_dir};
    entries.push_back({util::NameSortKey(std::move(text_name)), std::move(listed)});
  }

  // Names equal in lower case keep the listing's order, so only the lower-cased part is compared.
  std::stable_sort(entries.begin(), entries.end(), [](const Sortable& a, const Sortable& b) {
    if (a.is_dir() != b.is_dir()) return a.is_dir();
    return a.key.lowered < b.key.lowered;
  });
  std::vector<FsEntry> sorted;
  sorted.reserve(entries.size());
  for (auto& entry : entries) sorted.push_back(std::move(entry.entry));
  return sorted;
}

Result<std::string> read_file(const std::string& path) {
  if (util::has_nul(path)) return fail_with("stat failed: ", EINVAL);
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return fail_with("stat failed: ", errno);
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > kReadLimitBytes) return too_large(size);

  // Non-blocking so that a named pipe without a writer cannot hold up every later command.
  const util::UniqueFd file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) return fail_with("read failed: ", errno);
  // Reading one byte past the expected end tells a file that grew since the stat (or a device
  // without end) from one that fits; the buffer grows up to one byte past the limit.
  std::string bytes(size + 1, '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (filled > kReadLimitBytes) break;
      bytes.resize(std::min<std::size_t>(2 * filled, kReadLimitBytes + 1));
    }
    const ssize_t count = read(file.get(), bytes.data() + filled, bytes.size() - filled);
    if (count < 0) {
      if (errno == EINTR) continue;
      return fail_with("read failed: ", errno);
    }
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
  }
  if (filled > kReadLimitBytes) {
    struct stat now {};
    const bool known = fstat(file.get(), &now) == 0 && S_ISREG(now.st_mode);
    return too_large(std::max<std::uint64_t>(filled, known ? static_cast<std::uint64_t>(now.st_size) : 0));
  }
  bytes.resize(filled);
  return util::utf8_lossy(bytes);
}

Result<void> write_file(const std::string& path, const std::string& content) {
  if (util::has_nul(path)) return fail_with("write failed: ", EINVAL);
  if (auto written = util::write_file_atomically(path, content); !written) {
    return fail_with("write failed: ", written.error());
  }
  return {};
}

std::string home_dir() {
  for (const char* name : {"HOME", "USERPROFILE"}) {
    const char* value = std::getenv(name);
    // An empty value names no folder, so it counts as unset.
    if (value != nullptr && *value != '\0' && util::is_valid_utf8(value)) return value;
  }
  return "/";
}

}  // namespace ovek::fs
