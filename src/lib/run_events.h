#pragma once

#include <string>
#include <vector>

#include "lib/context.h"
#include "ovek/errors.h"

namespace ovek::lib {

inline constexpr std::string_view kOpenRequestEvent = "ovek://open-request";

// Appends paths handed over by the operating system; fails only when the
// pending list's lock is poisoned (the paths are then dropped).
Result<void> queue_open_paths(OvekState& state, const std::vector<std::string>& paths);

// Answers the whole pending list and leaves it empty.
Result<std::vector<std::string>> take_pending_open_paths(OvekState& state);

}  // namespace ovek::lib
