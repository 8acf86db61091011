#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "lib/channel.h"

namespace ovek::shell {

class ChannelHub;

// One stream channel of the page. Senders on any thread queue messages; the
// main thread delivers them in batches. While too much is queued or still
// being handled by the page, send() waits, which slows the producer down
// instead of dropping its output.
class PageChannel : public lib::Channel, public std::enable_shared_from_this<PageChannel> {
 public:
  PageChannel(std::uint32_t id, ChannelHub& hub) : id_(id), hub_(hub) {}
  bool send(const lib::Json& message) override;
  bool wait_handled() override;
  void close() override;

 private:
  friend class ChannelHub;

  const std::uint32_t id_;
  ChannelHub& hub_;
  std::mutex mutex_;
  std::condition_variable drained_;
  std::deque<std::string> queued_;
  std::size_t pending_bytes_ = 0;  // queued plus handed to the page, not yet handled
  bool closed_ = false;
};

// Delivers the messages of every open channel to the main web view.
class ChannelHub {
 public:
  ChannelHub() = default;
  ChannelHub(const ChannelHub&) = delete;
  ChannelHub& operator=(const ChannelHub&) = delete;
  ~ChannelHub();

  void set_view(WebKitWebView* view);
  std::shared_ptr<lib::Channel> open(lib::ChannelId id);
  // The page is gone: senders stop waiting and learn it.
  void close_all();

 private:
  friend class PageChannel;
  struct Delivery;

  // Holds the channel until its queue is handed to the page, so the last
  // messages of a producer that has already let go still arrive.
  void schedule_flush(std::shared_ptr<PageChannel> channel);
  static gboolean on_flush(gpointer self);
  static void on_delivered(GObject* view, GAsyncResult* result, gpointer delivery);
  void flush();

  std::mutex mutex_;
  std::map<std::uint32_t, std::weak_ptr<PageChannel>> channels_;
  std::vector<std::shared_ptr<PageChannel>> pending_;
  bool flush_scheduled_ = false;
  guint flush_source_ = 0;
  WebKitWebView* view_ = nullptr;
};

}  // namespace ovek::shell
