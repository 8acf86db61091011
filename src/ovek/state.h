#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ovek/errors.h"
#include "ovek/slot.h"

namespace ovek {

// Native paths are byte strings; they become text only when they leave the core.
using NativePath = std::string;

// What is open: at most one folder and one individually opened file (both
// canonical), plus the files the operating system asked us to open.
struct OvekState {
  Slot<std::optional<NativePath>> root;
  Slot<std::optional<NativePath>> opened_file;
  Slot<std::vector<std::string>> pending_open_paths;
};

struct StateSnapshot {
  std::optional<NativePath> root;
  std::optional<NativePath> opened_file;
};

// Copies the two path slots one after the other; never holds both locks.
Result<StateSnapshot> read_state(OvekState& state);

}  // namespace ovek
