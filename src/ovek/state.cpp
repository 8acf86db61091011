/*
 * Takes a snapshot by copying each slot under its own lock, and returns an error without a
 * snapshot when either is poisoned.
 */
#include "ovek/state.h"

namespace ovek {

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
