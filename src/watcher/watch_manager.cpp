#include "watcher/watch_manager.h"

#include <utility>

namespace ovek::watcher {

Result<std::uint32_t> WatchManager::start(const std::string& path, bool recursive, bool skip_ignored,
                                          std::shared_ptr<lib::Channel> channel) {
  join_finished();
  auto watch = Watch::start(path, recursive, skip_ignored, std::move(channel));
  if (!watch) return std::unexpected(std::move(watch.error()));
  const std::uint32_t id = next_id_++;
  std::lock_guard hold(mutex_);
  watchers_.emplace(id, std::move(*watch));
  return id;
}

Result<void> WatchManager::stop(std::uint32_t id) {
  std::unique_ptr<Watch> ended;
  {
    std::lock_guard hold(mutex_);
    const auto found = watchers_.find(id);
    if (found == watchers_.end()) return std::unexpected(Error("watcher not found"));
    ended = std::move(found->second);
    watchers_.erase(found);
  }
  // Its thread may be waiting on a slow page: the command thread must not.
  ended->stop();
  {
    std::lock_guard hold(mutex_);
    stopped_.push_back(std::move(ended));
  }
  join_finished();
  return {};
}

void WatchManager::join_finished() {
  std::vector<std::unique_ptr<Watch>> finished;
  {
    std::lock_guard hold(mutex_);
    for (auto& watch : stopped_) {
      if (watch->finished()) finished.push_back(std::move(watch));
    }
    std::erase(stopped_, nullptr);
  }
  // Destroyed here, outside the lock; their threads have already ended.
}

}  // namespace ovek::watcher
