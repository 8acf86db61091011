#pragma once

#include <atomic>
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
  // the folder and its direct entries, or the one file.
  static Result<std::unique_ptr<Watch>> start(const std::string& path, bool recursive,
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
  Watch(util::UniqueFd inotify, util::UniqueFd wake, std::shared_ptr<lib::Channel> channel, bool recursive);

  // The new watch descriptor, or the error number.
  std::expected<int, int> add_folder(const std::string& folder);
  // Watches every folder below `folder`; announces each entry found as
  // created when `announce` (a folder that appeared while watching may
  // have filled before its watch was in place). Answers the error number
  // that stopped it, or 0; folders that are gone or unreadable are skipped.
  int add_folders_below(const std::string& folder, bool announce);
  void forget_folders_within(const std::string& folder);
  void run();
  void handle_events(const char* buffer, std::size_t size);
  void send(std::string_view kind, const std::string* path);

  util::UniqueFd inotify_;
  util::UniqueFd wake_;
  std::shared_ptr<lib::Channel> channel_;
  bool recursive_;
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
