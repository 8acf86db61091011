#pragma once

#include <string>

namespace ovek::util {

// The operating system's message for an error number, as every reported
// file-system failure shows it: "No such file or directory (os error 2)".
std::string os_error_text(int error_number);

}  // namespace ovek::util
