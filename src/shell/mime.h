#pragma once

#include <string_view>

namespace ovek::shell {

// The Content-Type the web view needs for a file of the interface bundle.
std::string_view mime_type_for(std::string_view file_name);

}  // namespace ovek::shell
