#pragma once

#include <string_view>

namespace ovek::lib {

// The program's version. It lives in one small file, so a build of another
// version recompiles that file alone and links again.
std::string_view app_version();

}  // namespace ovek::lib
