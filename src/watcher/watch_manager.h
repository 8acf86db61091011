#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lib/channel.h"
#include "ovek/errors.h"
#include "watcher/watch.h"

namespace ovek::watcher {

// The process's live directory watches by id. Paths are not limited to the
// workspace: any path the process may read can be watched.
class WatchManager {
 public:
  WatchManager() = default;
  WatchManager(const WatchManager&) = delete;
  WatchManager& operator=(const WatchManager&) = delete;
  // Ends every watch still running and joins every watch's thread, stopped ones included.
  ~WatchManager() = default;

  // Starts a watch whose events go to `channel` and answers its id; a
  // failed start takes no id. See Watch::start.
  Result<std::uint32_t> start(const std::string& path, bool recursive, bool skip_ignored,
                              std::shared_ptr<lib::Channel> channel);

  // Ends the watch: once this returns, no event of it is sent any more.
  // Its thread is not waited for; it ends on its own and is joined later.
  Result<void> stop(std::uint32_t id);

 private:
  // Joins the threads of stopped watches that have ended.
  void join_finished();

  std::mutex mutex_;
  std::map<std::uint32_t, std::unique_ptr<Watch>> watchers_;
  std::vector<std::unique_ptr<Watch>> stopped_;
  std::atomic<std::uint32_t> next_id_ = 1;
};

}  // namespace ovek::watcher
