#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/answer.h"

// What the interface asks the menu facility to create, checked before any
// widget exists. Knows nothing of GTK, so it is tested without a display.
namespace ovek::shell::menu {

// The handle of a menu part, handed to the page and back.
using Rid = std::uint32_t;

// "CmdOrCtrl+Shift+F" → "<Control><Shift>f", the form gtk_accelerator_parse
// reads. The Command key of other systems is the Control key here.
std::expected<std::string, std::string> gtk_accelerator(std::string_view accelerator);

// The standard items whose work the shell does itself.
enum class Predefined { About, Undo, Redo, Cut, Copy, Paste, SelectAll, Minimize, Fullscreen };

// The editing command of the web view that an editing item stands for
// ("Undo", "SelectAll"...), or nullopt for the others.
std::optional<std::string_view> editing_command(Predefined item);
// The name the page knows an editing item by ("undo", "selectAll"...).
std::string_view predefined_name(Predefined item);
// The shortcut the item shows without binding it (the focused page handles
// those keys itself), in the accelerator form above; empty for none.
std::string_view shown_accelerator(Predefined item);

struct ItemDescription {
  std::string id;
  std::string text;
  std::optional<std::string> accelerator;  // already in GTK's form
  bool enabled = true;
};

struct PredefinedDescription {
  Predefined item;
  std::optional<std::string> text;
};

struct SeparatorDescription {};

struct SubmenuDescription {
  std::string text;
  std::vector<Rid> items;
  bool enabled = true;
};

struct MenuBarDescription {
  std::vector<Rid> items;
};

using MenuDescription = std::variant<ItemDescription, PredefinedDescription, SeparatorDescription, SubmenuDescription, MenuBarDescription>;

// Reads the arguments of `plugin:menu|new`: {kind, ...}; an error names the
// first problem.
std::expected<MenuDescription, std::string> parse_menu_description(const lib::Json& args);

// The item of the applied menu bar that `activate` names: one of the page's
// items by its id, or a standard item by its name.
struct ItemQuery {
  std::optional<std::string> id;
  std::optional<std::string> predefined;
};

// Reads {id} or {predefined}; an error names the first problem.
std::expected<ItemQuery, std::string> parse_item_query(const lib::Json& args);

// Reads a menu handle argument such as {rid: 3}.
std::expected<Rid, std::string> parse_rid(const lib::Json& args, const char* key = "rid");

}  // namespace ovek::shell::menu
