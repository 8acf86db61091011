#include "watcher/watch.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <vector>

#include "ovek/skipped_folders.h"
#include "util/folder.h"
#include "util/os_error.h"
#include "util/path.h"
#include "util/utf8.h"

namespace ovek::watcher {
namespace {

constexpr std::uint32_t kFolderMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                      IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

std::unexpected<Error> watch_failed(std::string_view description) {
  return std::unexpected("watch failed: " + std::string(description));
}

struct Entry {
  std::string name;
  bool is_dir;
  bool changed;
};

bool earlier(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// The folder's entries, or none when it cannot be read (it may be gone
// already); with `changed_since`, each says whether its status changed
// then or later.
std::vector<Entry> entries_of(const std::string& folder, const timespec* changed_since) {
  std::vector<Entry> entries;
  const util::FolderListing listing(opendir(folder.c_str()));
  if (!listing) return entries;
  while (const dirent* entry = readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    bool changed = false;
    if (changed_since != nullptr) {
      struct stat info {};
      changed = fstatat(dirfd(listing.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                !earlier(info.st_ctim, *changed_since);
    }
    entries.push_back(
        {std::string(name), util::entry_kind(listing.get(), *entry) == util::EntryKind::kFolder, changed});
  }
  return entries;
}

// Errors on a folder below the watched one that only mean it cannot be
// watched (gone, unreadable, replaced); running out of watches is not one.
bool skippable(int error_number) {
  return error_number == ENOENT || error_number == EACCES || error_number == ENOTDIR || error_number == ELOOP;
}

std::string_view kind_of(std::uint32_t mask) {
  if (mask & IN_CREATE) return "create";
  if (mask & (IN_DELETE | IN_DELETE_SELF)) return "remove";
  if (mask & (IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF)) return "modify";
  if (mask & IN_CLOSE_WRITE) return "access";
  return "other";
}

}  // namespace

Result<std::unique_ptr<Watch>> Watch::start(const std::string& path, bool recursive, bool skip_ignored,
                                            std::shared_ptr<lib::Channel> channel) {
  util::UniqueFd inotify(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!inotify) return std::unexpected("watcher init failed: " + util::os_error_text(errno));
  util::UniqueFd wake(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!wake) return std::unexpected("watcher init failed: " + util::os_error_text(errno));

  if (util::has_nul(path)) return watch_failed(util::os_error_text(EINVAL));
  const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) {
    const int error_number = errno;
    if (error_number == ENOENT || error_number == ENOTDIR) {
      return watch_failed("No path was found. " + util::os_error_text(error_number));
    }
    return watch_failed(util::os_error_text(error_number));
  }
  std::string root = resolved.get();
  struct stat info {};
  if (stat(root.c_str(), &info) != 0) return watch_failed(util::os_error_text(errno));

  std::unique_ptr<Watch> watch(
      new Watch(std::move(inotify), std::move(wake), std::move(channel), recursive, skip_ignored));
  // Files are stamped from the coarse clock: a change after this moment carries this time or a later one.
  clock_gettime(CLOCK_REALTIME_COARSE, &watch->started_);
  if (!S_ISDIR(info.st_mode)) {
    const std::size_t slash = root.rfind('/');
    watch->only_name_ = root.substr(slash + 1);
    root = slash == 0 ? "/" : root.substr(0, slash);
    watch->recursive_ = false;
  }
  const auto root_descriptor = watch->add_folder(root);
  if (!root_descriptor) return watch_failed(util::os_error_text(root_descriptor.error()));
  watch->root_descriptor_ = *root_descriptor;
  watch->thread_ = std::thread([raw = watch.get(), root = std::move(root)] {
    // Changes meanwhile wait in the queue; a failure here, after the start, is dropped like any later one.
    if (raw->recursive_) raw->add_folders_below(root, Report::kChangesSinceStart);
    raw->run();
    raw->finished_ = true;
  });
  return watch;
}

Watch::Watch(util::UniqueFd inotify, util::UniqueFd wake, std::shared_ptr<lib::Channel> channel, bool recursive,
             bool skip_ignored)
    : inotify_(std::move(inotify)),
      wake_(std::move(wake)),
      channel_(std::move(channel)),
      recursive_(recursive),
      skip_ignored_(skip_ignored) {}

Watch::~Watch() {
  if (!thread_.joinable()) return;
  stop();
  thread_.join();
}

void Watch::stop() {
  if (stopping_.exchange(true)) return;
  channel_->close();
  const std::uint64_t one = 1;
  // One write to a fresh eventfd cannot fail.
  [[maybe_unused]] const ssize_t written = write(wake_.get(), &one, sizeof one);
}

std::expected<int, int> Watch::add_folder(const std::string& folder) {
  const int descriptor = inotify_add_watch(inotify_.get(), folder.c_str(), kFolderMask);
  if (descriptor < 0) return std::unexpected(errno);
  folders_[descriptor] = folder;
  return descriptor;
}

void Watch::add_folders_below(const std::string& folder, Report report) {
  std::deque<std::string> pending{folder};
  // A stop does not wait for the scan of a big folder.
  while (!pending.empty() && !stopping_) {
    const std::string current = std::move(pending.front());
    pending.pop_front();
    // `folder` itself was watched already; the others are watched only from now on.
    const bool unseen_changes = report == Report::kChangesSinceStart && current != folder;
    for (const Entry& entry : entries_of(current, unseen_changes ? &started_ : nullptr)) {
      const std::string path = util::join_path(current, entry.name);
      if (report == Report::kEveryEntry) {
        send("create", &path);
      } else if (entry.changed) {
        send("modify", &path);
      }
      if (!entry.is_dir || !enters(entry.name)) continue;
      const auto added = add_folder(path);
      if (added) {
        pending.push_back(path);
      } else if (!skippable(added.error())) {
        return;
      }
    }
  }
}

bool Watch::enters(const std::string& name) const { return !skip_ignored_ || !is_skipped_folder(name); }

void Watch::forget_folders_within(const std::string& folder) {
  for (auto it = folders_.begin(); it != folders_.end();) {
    if (it->first != root_descriptor_ && util::path_is_within(it->second, folder)) {
      inotify_rm_watch(inotify_.get(), it->first);
      it = folders_.erase(it);
    } else {
      ++it;
    }
  }
}

void Watch::run() {
  alignas(inotify_event) char buffer[64 * 1024];
  pollfd sources[2] = {{wake_.get(), POLLIN, 0}, {inotify_.get(), POLLIN, 0}};
  while (!stopping_) {
    if (poll(sources, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (sources[0].revents != 0) return;
    if (sources[1].revents & (POLLERR | POLLNVAL)) return;
    const ssize_t size = read(inotify_.get(), buffer, sizeof buffer);
    if (size <= 0) continue;
    handle_events(buffer, static_cast<std::size_t>(size));
  }
}

void Watch::handle_events(const char* buffer, std::size_t size) {
  for (std::size_t offset = 0; offset < size && !stopping_;) {
    const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
    offset += sizeof(inotify_event) + event->len;

    // Events were lost: say that something changed, without paths.
    if (event->mask & IN_Q_OVERFLOW) {
      send("other", nullptr);
      continue;
    }
    const auto folder = folders_.find(event->wd);
    if (folder == folders_.end()) continue;
    if (event->mask & IN_IGNORED) {
      folders_.erase(folder);
      continue;
    }
    const bool about_folder_itself = event->len == 0;
    // A folder below the root is reported by its parent's watch already.
    if (about_folder_itself && event->wd != root_descriptor_) continue;
    const std::string name = about_folder_itself ? std::string() : std::string(event->name);
    if (only_name_ && name != *only_name_) continue;
    const std::string path = about_folder_itself ? folder->second : util::join_path(folder->second, name);

    const bool is_folder = (event->mask & IN_ISDIR) && !about_folder_itself;
    if (recursive_ && is_folder && (event->mask & IN_MOVED_FROM)) forget_folders_within(path);
    const bool arrived = is_folder && (event->mask & (IN_CREATE | IN_MOVED_TO));
    // Errors after the watch has started are dropped, like a folder that is gone again.
    const bool added = recursive_ && arrived && enters(name) && add_folder(path).has_value();
    send(kind_of(event->mask), &path);
    if (added) add_folders_below(path, Report::kEveryEntry);
  }
}

void Watch::send(std::string_view kind, const std::string* path) {
  if (stopping_) return;
  lib::Json paths = lib::Json::array();
  if (path != nullptr) paths.push_back(util::utf8_lossy(*path));
  // A message the page can no longer receive is dropped; the watch lives until it is stopped.
  channel_->send(lib::Json{{"kind", kind}, {"paths", std::move(paths)}});
}

}  // namespace ovek::watcher
