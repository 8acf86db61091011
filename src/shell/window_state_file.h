#pragma once

#include <optional>
#include <string>
#include <string_view>

// The window-state file's format, kept apart from the keeper's GTK side so
// it is tested without a display.
namespace ovek::shell {

// What the keeper records of a window. Visibility is recorded but never
// restored: a window hidden when it was saved still opens visible. A width or
// height of 0 means none was saved.
struct WindowState {
  int width = 0;
  int height = 0;
  std::optional<int> x;
  std::optional<int> y;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;

  bool operator==(const WindowState&) const = default;
};

// The state saved for the window `label` in the file's text, read field by
// field: a field of the wrong type or out of range keeps its default, so a
// damaged file never stops a start. None when the file holds nothing for it.
std::optional<WindowState> read_window_state(std::string_view file_text, const std::string& label);

// The file's new text: `state` under `label`, the other windows' entries as
// they were. A damaged file is replaced.
std::string write_window_state(std::string_view file_text, const std::string& label, const WindowState& state);

}  // namespace ovek::shell
