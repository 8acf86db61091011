/*
 * Converts between the state file's JSON text and a WindowState, with one object per window label.
 * Reading checks the fields one by one, while writing parses the old text, replaces the entry
 * under the label and prints the whole object again. Text comes in and goes out as values, so disk
 * access stays with the caller.
 */
#include "shell/window_state_file.h"

#include <cstdint>

#include "shell/config_file.h"

namespace ovek::shell {
namespace {

// X11 keeps sizes and positions in 16 bits; anything outside is not a window's.
constexpr std::int64_t kMaxSize = 32767;
constexpr std::int64_t kMinPosition = -32768;
constexpr std::int64_t kMaxPosition = 32767;

std::optional<int> integer_field(const lib::Json& entry, const char* name, std::int64_t low, std::int64_t high) {
  const auto field = entry.find(name);
  if (field == entry.end() || !field->is_number_integer()) return std::nullopt;
  // A number beyond the signed range would wrap in the signed read below: 18446744073709551615
  // would become -1, which is a valid position.
  if (field->is_number_unsigned() && field->get<std::uint64_t>() > static_cast<std::uint64_t>(high)) return std::nullopt;
  const auto value = field->get<std::int64_t>();
  if (value < low || value > high) return std::nullopt;
  return static_cast<int>(value);
}

bool flag_field(const lib::Json& entry, const char* name, bool fallback) {
  const auto field = entry.find(name);
  return field != entry.end() && field->is_boolean() ? field->get<bool>() : fallback;
}

lib::Json to_json(const WindowState& state) {
  lib::Json json{{"width", state.width}, {"height", state.height}};
  // A position that is not fully known is left out, and reads back as unset.
  if (state.x && state.y) {
    json["x"] = *state.x;
    json["y"] = *state.y;
  }
  json["maximized"] = state.maximized;
  json["visible"] = state.visible;
  json["decorated"] = state.decorated;
  json["fullscreen"] = state.fullscreen;
  return json;
}

}  // namespace

// An entry that is an empty object still gives a state, made of defaults; only a missing or
// non-object entry gives none.
std::optional<WindowState> read_window_state(std::string_view file_text, const std::string& label) {
  const auto file = parse_json_object(file_text);
  if (!file) return std::nullopt;
  const auto entry = file->find(label);
  if (entry == file->end() || !entry->is_object()) return std::nullopt;
  WindowState state;
  // The lower bound of 1 makes a saved 0 count as no size.
  const auto width = integer_field(*entry, "width", 1, kMaxSize);
  const auto height = integer_field(*entry, "height", 1, kMaxSize);
  // A size is restored whole or not at all, and so is a position.
  if (width && height) {
    state.width = *width;
    state.height = *height;
  }
  const auto x = integer_field(*entry, "x", kMinPosition, kMaxPosition);
  const auto y = integer_field(*entry, "y", kMinPosition, kMaxPosition);
  // With x = 10 and y = 40000, y is out of range, so x is dropped too.
  if (x && y) {
    state.x = x;
    state.y = y;
  }
  state.maximized = flag_field(*entry, "maximized", state.maximized);
  state.visible = flag_field(*entry, "visible", state.visible);
  state.decorated = flag_field(*entry, "decorated", state.decorated);
  state.fullscreen = flag_field(*entry, "fullscreen", state.fullscreen);
  return state;
}

std::string write_window_state(std::string_view file_text, const std::string& label, const WindowState& state) {
  lib::Json file = parse_json_object(file_text).value_or(lib::Json::object());
  file[label] = to_json(state);
  // By default dump() throws on invalid UTF-8; the replace handler writes a substitute character
  // instead.
  return file.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace ovek::shell
