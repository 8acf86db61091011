#pragma once

#include <cstdint>
#include <memory>

#include "lib/answer.h"

namespace ovek::lib {

// The id of a per-call stream channel, as the caller passes it in the
// arguments; the command opens it through AppHandle::open_channel.
struct ChannelId {
  std::uint32_t value = 0;
};

bool read_arg(const Json& value, ChannelId& out, std::string& problem);

// A per-call stream channel to the page. Messages arrive in order, after the
// command's answer. send() may be called from any thread; it waits while the
// page is behind (back-pressure) and answers false once the page can no
// longer receive (channel closed, page gone), so a producer can stop.
class Channel {
 public:
  virtual ~Channel() = default;
  virtual bool send(const Json& message) = 0;
  // Waits until the page has handled every message sent so far, so an answer
  // sent next arrives after them; false once the page can no longer receive.
  // Channels that deliver at once have nothing to wait for.
  virtual bool wait_handled() { return true; }
  // The producer is done: a send that waits returns, later sends answer
  // false, and messages not yet delivered are dropped.
  virtual void close() = 0;
};

}  // namespace ovek::lib
