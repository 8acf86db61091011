#include "ovek/state.h"

#include "util/os_error.h"

namespace ovek {

std::unexpected<Error> fail_os(std::string_view code, int error_number) {
  return fail(code, util::os_error_text(error_number));
}

Result<StateSnapshot> read_state(OvekState& state) {
  StateSnapshot snapshot;
  {
    auto root = state.root.lock();
    if (!root) return fail(error::kLockPoisoned);
    snapshot.root = **root;
  }
  {
    auto opened = state.opened_file.lock();
    if (!opened) return fail(error::kLockPoisoned);
    snapshot.opened_file = **opened;
  }
  return snapshot;
}

}  // namespace ovek
