#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "lib/context.h"

namespace ovek::testing {

// Keeps every message sent on it; tests wait for what a thread sends.
class RecordingChannel : public lib::Channel {
 public:
  // Like the page's channel, a closed one delivers nothing.
  bool send(const lib::Json& message) override {
    std::lock_guard hold(mutex_);
    if (!open_) return false;
    messages_.push_back(message);
    changed_.notify_all();
    return true;
  }

  // Waits until `done(messages)` holds; answers whether it did in time.
  bool wait_for(const std::function<bool(const std::vector<lib::Json>&)>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock hold(mutex_);
    return changed_.wait_for(hold, timeout, [&] { return done(messages_); });
  }

  std::vector<lib::Json> messages() {
    std::lock_guard hold(mutex_);
    return messages_;
  }

  // Later sends answer false, as when the page has gone.
  void close() override {
    std::lock_guard hold(mutex_);
    open_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<lib::Json> messages_;
  bool open_ = true;
};

// Records what commands ask of the shell.
class FakeApp : public lib::AppHandle {
 public:
  void request_quit() override { ++quit_requests; }
  void emit(std::string_view event, const lib::Json& payload) override { events.emplace_back(event, payload); }
  std::shared_ptr<lib::Channel> open_channel(lib::ChannelId id) override { return channel(id.value); }

  std::shared_ptr<RecordingChannel> channel(std::uint32_t id) {
    auto& slot = channels[id];
    if (!slot) slot = std::make_shared<RecordingChannel>();
    return slot;
  }

  int quit_requests = 0;
  std::vector<std::pair<std::string, lib::Json>> events;
  std::map<std::uint32_t, std::shared_ptr<RecordingChannel>> channels;
};

}  // namespace ovek::testing
