#pragma once

#include <string_view>

namespace ovek::shell {

inline constexpr std::string_view kAppOrigin = "ovek-app://localhost";
inline constexpr std::string_view kCloseRequestedEvent = "ovek-window://close-requested";

// Installed at document start: the page's only way to the bridge,
// window.__OVEK_IPC__ {invoke, listen, channel}.
std::string_view ipc_script();

}  // namespace ovek::shell
