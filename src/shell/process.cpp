/*
 * Registers the relaunch request, whose handler ignores its arguments, calls the given function
 * and then answers null.
 */
#include "shell/process.h"

namespace ovek::shell {

void add_process_operations(FacilityTable& table, std::function<void()> relaunch) {
  table.emplace("plugin:process|relaunch", answer_now([relaunch = std::move(relaunch)](const lib::Json&) -> lib::Answer {
                  relaunch();
                  return lib::Json(nullptr);
                }));
}

}  // namespace ovek::shell
