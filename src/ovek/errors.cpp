/*
 * Adds the system's text for an error number to a code.
 */
#include "ovek/errors.h"

#include "util/os_error.h"

namespace ovek {

std::unexpected<Error> fail_os(std::string_view code, int error_number) {
  return fail(code, util::os_error_text(error_number));
}

}  // namespace ovek
