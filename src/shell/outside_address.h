#pragma once

#include <string_view>

namespace ovek::shell {

// Whether the desktop may be handed `address` from the page: a web address
// (http or https, with a host) or a mail address (mailto), nothing else.
bool is_outside_address(std::string_view address);

}  // namespace ovek::shell
