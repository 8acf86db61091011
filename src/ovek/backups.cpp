#include "ovek/backups.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <tuple>

#include <glib.h>

#include "util/atomic_write.h"
#include "util/folder.h"
#include "util/path.h"
#include "util/unique_fd.h"

namespace ovek {
namespace {

constexpr const char* kBackupsFolder = "backups";
constexpr const char* kRunMarker = "running";
constexpr std::string_view kUntitledName = "untitled.json";
constexpr std::string_view kSuffix = ".json";

std::unexpected<Error> backup_failed(int error_number) { return fail_os(error::kBackupFailed, error_number); }

// One file per document: its name is the SHA-256 of the path in hex, which
// no path can turn into a name outside the folder.
std::string file_name_for(const std::optional<std::string>& path) {
  if (!path) return std::string(kUntitledName);
  const std::unique_ptr<gchar, decltype(&g_free)> digest(
      g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(path->data()), path->size()),
      &g_free);
  return std::string(digest.get()).append(kSuffix);
}

// Clears the group and other bits of an open file or folder.
Result<void> narrow(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return backup_failed(errno);
  if ((info.st_mode & 077) != 0 && fchmod(fd, info.st_mode & 0700) != 0) return backup_failed(errno);
  return {};
}

// The data folder, made private when it is missing and `create`; none when it is missing otherwise.
Result<util::UniqueFd> open_data_folder(const std::string& data_folder, bool create) {
  if (create && g_mkdir_with_parents(data_folder.c_str(), 0700) != 0) return backup_failed(errno);
  util::UniqueFd folder(open(data_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder && !(errno == ENOENT && !create)) return backup_failed(errno);
  return folder;
}

// The backups folder, kept private; none when it is missing and not `create`.
Result<util::UniqueFd> open_backups_folder(const std::string& data_folder, bool create) {
  auto data = open_data_folder(data_folder, create);
  if (!data || !*data) return data;
  if (create && mkdirat(data->get(), kBackupsFolder, 0700) != 0 && errno != EEXIST) return backup_failed(errno);
  // Never through a link: the folder holds text the user has not saved anywhere else.
  util::UniqueFd folder(openat(data->get(), kBackupsFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) {
    if (errno == ENOENT && !create) return folder;
    return backup_failed(errno);
  }
  if (auto narrowed = narrow(folder.get()); !narrowed) return std::unexpected(narrowed.error());
  return folder;
}

// Makes `name` an empty private file, or narrows the one there.
Result<void> make_private_file(int folder_fd, const std::string& name) {
  const util::UniqueFd file(
      openat(folder_fd, name.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  if (!file) return backup_failed(errno);
  return narrow(file.get());
}

// Narrows the file `name` where there is one: an atomic write keeps the mode
// of the file it replaces, so the text is never readable by others.
Result<void> narrow_existing(int folder_fd, const std::string& name) {
  const util::UniqueFd file(openat(folder_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file) return errno == ENOENT ? Result<void>{} : backup_failed(errno);
  return narrow(file.get());
}

std::optional<std::string> read_regular_file(int folder_fd, const char* name) {
  const util::UniqueFd file(openat(folder_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (!file || fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::string bytes;
  char buffer[64 * 1024];
  while (true) {
    const ssize_t count = read(file.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return std::nullopt;
    if (count == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
}

// A field holding a string or null; none when it is absent or holds anything else.
std::optional<std::optional<std::string>> optional_text(const lib::Json& json, const char* name) {
  using Field = std::optional<std::optional<std::string>>;
  const auto found = json.find(name);
  if (found == json.end()) return std::nullopt;
  if (found->is_null()) return Field(std::in_place);
  if (!found->is_string()) return std::nullopt;
  return Field(std::in_place, found->get<std::string>());
}

// The backup a file holds, or none when it is damaged or not the file its path would be written to.
std::optional<Backup> parse_backup(std::string_view text, std::string_view file_name) {
  // A backup is flat; anything nested deeper is not one.
  bool too_deep = false;
  const lib::Json json = lib::Json::parse(
      text.begin(), text.end(),
      [&too_deep](int depth, lib::Json::parse_event_t, lib::Json&) {
        if (depth > 2) too_deep = true;
        return !too_deep;
      },
      false);
  if (too_deep || !json.is_object()) return std::nullopt;
  const auto path = optional_text(json, "path");
  const auto root = optional_text(json, "root");
  const auto content = json.find("content");
  const auto version = json.find("version");
  const auto saved_at = json.find("savedAt");
  if (!path || !root || content == json.end() || !content->is_string() || version == json.end() ||
      saved_at == json.end() || !saved_at->is_number_integer()) {
    return std::nullopt;
  }
  Backup backup{*path, content->get<std::string>(), std::nullopt, *root, saved_at->get<std::int64_t>()};
  if (!version->is_null()) {
    backup.version = parse_version(*version);
    if (!backup.version) return std::nullopt;
  }
  if (file_name_for(backup.path) != file_name) return std::nullopt;
  return backup;
}

// The names in the backups folder, "." and ".." left out.
std::vector<std::string> names_in(int folder_fd) {
  std::vector<std::string> names;
  // A listing of its own, so no earlier listing's position is shared.
  const util::FolderListing listing = util::list_sub_folder(folder_fd, ".");
  if (!listing) return names;
  while (const dirent* entry = readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

lib::Json optional_json(const auto& value) { return value ? lib::Json(*value) : lib::Json(nullptr); }

}  // namespace

void to_json(lib::Json& json, const Backup& backup) {
  json = lib::Json{{"path", optional_json(backup.path)},
                   {"content", backup.content},
                   {"version", optional_json(backup.version)},
                   {"root", optional_json(backup.root)},
                   {"savedAt", backup.saved_at}};
}

Result<std::string> app_data_folder() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home != nullptr && data_home[0] == '/') return util::join_path(data_home, "ovek");
  const std::string home = util::home_folder();
  if (home.empty()) return backup_failed(ENOENT);
  return util::join_path(util::join_path(home, ".local/share"), "ovek");
}

Result<void> write_backup(const std::string& data_folder, const Backup& backup) {
  const auto folder = open_backups_folder(data_folder, true);
  if (!folder) return std::unexpected(folder.error());
  const std::string name = file_name_for(backup.path);
  if (auto narrowed = narrow_existing(folder->get(), name); !narrowed) return narrowed;
  const std::string text = lib::Json(backup).dump(-1, ' ', false, lib::Json::error_handler_t::replace);
  // A first backup shows under its name only once whole: a crash meanwhile leaves no empty one.
  if (auto written = util::write_file_atomically_at(folder->get(), name, text, {}, 0600); !written) {
    return backup_failed(written.error());
  }
  return {};
}

Result<void> remove_backup(const std::string& data_folder, const std::optional<std::string>& path) {
  const auto folder = open_backups_folder(data_folder, false);
  if (!folder) return std::unexpected(folder.error());
  if (!*folder) return {};
  if (unlinkat(folder->get(), file_name_for(path).c_str(), 0) != 0 && errno != ENOENT) return backup_failed(errno);
  return {};
}

Result<std::vector<Backup>> list_backups(const std::string& data_folder) {
  const auto folder = open_backups_folder(data_folder, false);
  if (!folder) return std::unexpected(folder.error());
  std::vector<Backup> backups;
  if (!*folder) return backups;
  for (const std::string& name : names_in(folder->get())) {
    // Temporary files of a write that a crash cut short start with a dot.
    if (name.starts_with('.') || !name.ends_with(kSuffix)) continue;
    const auto text = read_regular_file(folder->get(), name.c_str());
    if (!text) continue;
    auto backup = parse_backup(*text, name);
    if (backup) {
      backups.push_back(std::move(*backup));
    } else {
      unlinkat(folder->get(), name.c_str(), 0);
    }
  }
  std::ranges::sort(backups, {}, [](const Backup& backup) { return std::tie(backup.saved_at, backup.path); });
  return backups;
}

Result<void> clear_backups(const std::string& data_folder) {
  const auto folder = open_backups_folder(data_folder, false);
  if (!folder) return std::unexpected(folder.error());
  if (!*folder) return {};
  int first_error = 0;
  for (const std::string& name : names_in(folder->get())) {
    if (unlinkat(folder->get(), name.c_str(), 0) != 0 && errno != ENOENT && first_error == 0) first_error = errno;
  }
  if (first_error != 0) return backup_failed(first_error);
  return {};
}

Result<bool> begin_run(const std::string& data_folder) {
  const auto folder = open_data_folder(data_folder, true);
  if (!folder) return std::unexpected(folder.error());
  struct stat info {};
  const bool marked = fstatat(folder->get(), kRunMarker, &info, AT_SYMLINK_NOFOLLOW) == 0;
  if (!marked && errno != ENOENT) return backup_failed(errno);
  if (auto made = make_private_file(folder->get(), kRunMarker); !made) return std::unexpected(made.error());
  return marked;
}

Result<void> end_run(const std::string& data_folder) {
  const auto folder = open_data_folder(data_folder, false);
  if (!folder) return std::unexpected(folder.error());
  if (!*folder) return {};
  if (unlinkat(folder->get(), kRunMarker, 0) != 0 && errno != ENOENT) return backup_failed(errno);
  return {};
}

}  // namespace ovek
