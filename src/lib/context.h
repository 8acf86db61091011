#pragma once

#include <string_view>

#include "lib/answer.h"
#include "ovek/state.h"

namespace ovek::lib {

// What the shell offers the commands. Both may be called from any thread.
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  // Ends the event loop with exit status 0.
  virtual void request_quit() = 0;
  // Sends an event to every listener of the interface.
  virtual void emit(std::string_view event, const Json& payload) = 0;
};

// The shared objects a command may receive, one instance of each per process.
struct Context {
  OvekState& state;
  AppHandle& app;
};

}  // namespace ovek::lib
