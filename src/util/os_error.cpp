/*
 * Joins the strerror text and the number into one message.
 */
#include "util/os_error.h"

#include <cstring>

namespace ovek::util {

std::string os_error_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace ovek::util
