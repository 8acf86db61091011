#pragma once

#include <string_view>

namespace ovek::util {

// Variables the application sets for itself and the web view's processes (which inherit them),
// not for the programs the user starts from it. Set before any thread starts.

// Sets name to value unless it is set already: the user's own setting wins.
void set_for_app(const char* name, const char* value);

// Whether an environment entry ("NAME=value") is one that set_for_app set.
bool set_by_app(std::string_view entry);

// Unsets what set_for_app set, before this process runs another program in its place.
void unset_app_variables();

}  // namespace ovek::util
