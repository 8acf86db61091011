#pragma once

#include <atomic>
#include <ctime>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "lib/channel.h"
#include "ovek/errors.h"
#include "util/unique_fd.h"

namespace ovek::watcher {

// One inotify subscription and the thread that turns its changes into
// {"kind", "paths"} messages on one stream channel.
class Watch {
 public:
  // Watches `path` (symbolic links in it resolved): a folder with every
  // level below it, including folders made later, when `recursive`; else
  // the folder and its direct entries, or the one file. With
  // `skip_ignored`, folders below it named like the tree's skipped folders
  // are never entered (their own appearance is still reported). Only the
  // path itself is added here; the thread adds the folders below, so a big
  // tree does not hold the caller.
  static Result<std::unique_ptr<Watch>> start(const std::string& path, bool recursive, bool skip_ignored,
                                              std::shared_ptr<lib::Channel> channel);

  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;
  // Stops and returns once the thread has ended.
  ~Watch();

  // Nothing is sent once this returns. The thread is told to end but not
  // waited for: it may be in a send to a slow page, which the closed
  // channel ends.
  void stop();
  // The thread has ended, so destroying the watch does not wait.
  bool finished() const { return finished_; }

 private:
  Watch(util::UniqueFd inotify, util::UniqueFd wake, std::shared_ptr<lib::Channel> channel, bool recursive,
        bool skip_ignored);

  // The new watch descriptor, or the error number.
  std::expected<int, int> add_folder(const std::string& folder);
  // What a scan reports of the entries it finds in folders it starts to watch.
  enum class Report {
    // Each one as created: the folder appeared while watching and may have
    // filled before its watch was in place.
    kEveryEntry,
    // Those changed since the watch started as modified: the scan of the
    // tree runs after watch_start has answered.
    kChangesSinceStart,
  };
  // Watches every folder below `folder` (already watched itself). Folders
  // that are gone or unreadable are skipped; running out of watches ends it.
  void add_folders_below(const std::string& folder, Report report);
  // Whether folders of this name are watched.
  bool enters(const std::string& name) const;
  void forget_folders_within(const std::string& folder);
  void run();
  void handle_events(const char* buffer, std::size_t size);
  void send(std::string_view kind, const std::string* path);

  util::UniqueFd inotify_;
  util::UniqueFd wake_;
  std::shared_ptr<lib::Channel> channel_;
  bool recursive_;
  bool skip_ignored_;
  timespec started_{};
  int root_descriptor_ = -1;
  // Set when a single file is watched: its folder is watched (so that
  // replacing the file by a rename is seen) and only this name reported.
  std::optional<std::string> only_name_;
  // Watch descriptor → the folder's resolved path; the thread's alone once it runs.
  std::unordered_map<int, std::string> folders_;
  std::atomic<bool> stopping_ = false;
  std::atomic<bool> finished_ = false;
  std::thread thread_;
};

}  // namespace ovek::watcher
