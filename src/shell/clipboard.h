#pragma once

#include "shell/facility.h"

namespace ovek::shell {

// write_text: puts plain text on the system clipboard.
void add_clipboard_operations(FacilityTable& table);

}  // namespace ovek::shell
