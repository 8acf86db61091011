#include "lib/run_events.h"

namespace ovek::lib {

Result<void> queue_open_paths(OvekState& state, const std::vector<std::string>& paths) {
  auto pending = state.pending_open_paths.lock();
  if (!pending) return fail(error::kLockPoisoned);
  (*pending)->insert((*pending)->end(), paths.begin(), paths.end());
  return {};
}

Result<std::vector<std::string>> take_pending_open_paths(OvekState& state) {
  auto pending = state.pending_open_paths.lock();
  if (!pending) return fail(error::kLockPoisoned);
  return std::exchange(**pending, {});
}

}  // namespace ovek::lib
