#pragma once

#include <optional>
#include <string>
#include <string_view>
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

// The native path of a local file URL ("file:///x", "file://localhost/x"),
// percent-decoded; nothing for any other URL.
std::optional<std::string> local_path_from_url(std::string_view url);

// The operating system asks to open these URLs: queue the local files (as
// text) and tell the interface once.
void handle_open_request(Context& context, const std::vector<std::string>& urls);

}  // namespace ovek::lib
