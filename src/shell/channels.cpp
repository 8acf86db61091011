/*
 * Carries messages from producers to the page in batches, with a limit on how much may wait. A
 * send queues text on its channel and asks the hub for a flush; the flush runs on the main loop,
 * joins each queue into one script and evaluates it; the page's reply then frees the space and
 * wakes blocked senders. Closing a channel releases its waiting senders and makes later sends
 * fail.
 */
#include "shell/channels.h"

#include <vector>

namespace ovek::shell {
namespace {

// How much of one channel may wait for the page before senders block.
constexpr std::size_t kPendingLimitBytes = 1 << 20;

}  // namespace

bool PageChannel::send(const lib::Json& message) {
  std::string text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  bool first_in_queue = false;
  {
    std::unique_lock hold(mutex_);
    // An empty channel accepts a message of any size, or one above the limit could never go.
    // Otherwise the sum must fit in 1048576 bytes: with 1000000 pending, 100000 more has to wait.
    drained_.wait(hold, [&] { return closed_ || pending_bytes_ == 0 || pending_bytes_ + text.size() <= kPendingLimitBytes; });
    if (closed_) return false;
    pending_bytes_ += text.size();
    first_in_queue = queued_.empty();
    queued_.push_back(std::move(text));
  }
  // Called after the channel's lock is released, because open() takes the hub's lock first and the
  // channel's second, and the reverse order here could deadlock. Later messages need no new
  // request, since one flush takes the whole queue.
  if (first_in_queue) hub_.schedule_flush(shared_from_this());
  return true;
}

// Bytes stay pending until the page confirms them, so true means the messages were handled, not
// just queued.
bool PageChannel::wait_handled() {
  std::unique_lock hold(mutex_);
  drained_.wait(hold, [&] { return closed_ || pending_bytes_ == 0; });
  return !closed_;
}

void PageChannel::close() {
  {
    std::lock_guard hold(mutex_);
    closed_ = true;
    queued_.clear();
  }
  drained_.notify_all();
}

// The weak pointer lets a channel go away while its script is still running.
struct ChannelHub::Delivery {
  std::weak_ptr<PageChannel> channel;
  std::size_t bytes;
};

ChannelHub::~ChannelHub() {
  close_all();
  // The idle source holds a bare pointer to this hub, so it must not fire later.
  if (flush_source_ != 0) g_source_remove(flush_source_);
}

void ChannelHub::set_view(WebKitWebView* view) {
  std::lock_guard hold(mutex_);
  view_ = view;
}

std::shared_ptr<lib::Channel> ChannelHub::open(lib::ChannelId id) {
  auto channel = std::make_shared<PageChannel>(id.value, *this);
  std::lock_guard hold(mutex_);
  // Without a page (it has gone, or we are quitting) nothing could ever
  // drain the channel, so it starts closed and its sender never waits.
  if (view_ == nullptr) {
    channel->close();
  } else {
    channels_[id.value] = channel;
  }
  return channel;
}

void ChannelHub::close_all() {
  std::map<std::uint32_t, std::weak_ptr<PageChannel>> channels;
  {
    std::lock_guard hold(mutex_);
    // The map is emptied under the lock but its channels are closed after it is released. The null
    // view makes later open() calls return closed channels.
    channels.swap(channels_);
    pending_.clear();
    view_ = nullptr;
  }
  for (auto& [id, weak] : channels) {
    if (auto channel = weak.lock()) channel->close();
  }
}

void ChannelHub::schedule_flush(std::shared_ptr<PageChannel> channel) {
  std::lock_guard hold(mutex_);
  pending_.push_back(std::move(channel));
  if (flush_scheduled_) return;
  flush_scheduled_ = true;
  // Idle priority lets command answers go first, so a command's answer
  // usually reaches the page before the messages of its channel.
  flush_source_ = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, on_flush, this, nullptr);
}

gboolean ChannelHub::on_flush(gpointer self) {
  auto* hub = static_cast<ChannelHub*>(self);
  {
    std::lock_guard hold(hub->mutex_);
    // Cleared before flush() runs, so a message sent during the flush can schedule another one.
    hub->flush_scheduled_ = false;
    hub->flush_source_ = 0;
  }
  hub->flush();
  return G_SOURCE_REMOVE;
}

void ChannelHub::flush() {
  std::vector<std::shared_ptr<PageChannel>> live;
  WebKitWebView* view = nullptr;
  {
    std::lock_guard hold(mutex_);
    view = view_;
    live.swap(pending_);
    std::erase_if(channels_, [](const auto& entry) { return entry.second.expired(); });
  }
  for (auto& channel : live) {
    std::string batch = "[";
    std::size_t bytes = 0;
    {
      std::lock_guard hold(channel->mutex_);
      if (channel->queued_.empty()) continue;
      for (auto& text : channel->queued_) {
        if (batch.size() > 1) batch += ',';
        batch += text;
        // Separators are left out so the total equals what send() added: `7` and `true` form
        // `[7,true` and count 5 bytes.
        bytes += text.size();
      }
      channel->queued_.clear();
    }
    if (view == nullptr) {
      channel->close();
      continue;
    }
    // A page without the receiver evaluates to false, which on_delivered() takes as a reason to
    // close the channel.
    const std::string script = "window.__OVEK_SHELL__ ? window.__OVEK_SHELL__.deliver(" + std::to_string(channel->id_) +
                               ", " + batch + "]) : false";
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, on_delivered, new Delivery{channel, bytes});
  }
}

void ChannelHub::on_delivered(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(data));
  GError* failure = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &failure);
  const bool handled = value != nullptr && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
  if (value != nullptr) g_object_unref(value);
  if (failure != nullptr) g_error_free(failure);
  auto channel = delivery->channel.lock();
  if (!channel) return;
  // The page closed the channel (or went away): the producer should stop.
  if (!handled) {
    channel->close();
    return;
  }
  {
    std::lock_guard hold(channel->mutex_);
    channel->pending_bytes_ -= std::min(channel->pending_bytes_, delivery->bytes);
  }
  channel->drained_.notify_all();
}

}  // namespace ovek::shell
