#pragma once

#include <string>
#include <utility>
#include <vector>

#include "lib/context.h"

namespace ovek::testing {

// Records what commands ask of the shell.
class FakeApp : public lib::AppHandle {
 public:
  void request_quit() override { ++quit_requests; }
  void emit(std::string_view event, const lib::Json& payload) override { events.emplace_back(event, payload); }

  int quit_requests = 0;
  std::vector<std::pair<std::string, lib::Json>> events;
};

}  // namespace ovek::testing
