#pragma once

#include <memory>
#include <string_view>

#include "lib/answer.h"
#include "lib/channel.h"
#include "ovek/state.h"

namespace ovek::pty {
class PtyManager;
}
namespace ovek::watcher {
class WatchManager;
}

namespace ovek::lib {

// What the shell offers the commands. Both may be called from any thread.
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Ends the event loop with exit status 0.
  virtual void request_quit() = 0;
  // Sends an event to every listener of the interface.
  virtual void emit(std::string_view event, const Json& payload) = 0;
  // The stream channel the caller created with this id.
  virtual std::shared_ptr<Channel> open_channel(ChannelId id) = 0;
};

// The shared objects a command may receive, one instance of each per
// process. The shell always sets all of them; tests set what they use.
struct Context {
  OvekState& state;
  AppHandle& app;
  pty::PtyManager* ptys = nullptr;
  watcher::WatchManager* watches = nullptr;
};

}  // namespace ovek::lib
