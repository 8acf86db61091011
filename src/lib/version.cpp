/*
 * Hands out the text OVEK_VERSION stands for when this is compiled.
 */
#include "lib/version.h"

namespace ovek::lib {

std::string_view app_version() { return OVEK_VERSION; }

}  // namespace ovek::lib
