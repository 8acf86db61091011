#pragma once

#include <functional>

#include "shell/facility.h"

namespace ovek::shell {

// relaunch: answers at once; `relaunch` then ends the app as Quit does and
// has the process start again from its program file.
void add_process_operations(FacilityTable& table, std::function<void()> relaunch);

}  // namespace ovek::shell
