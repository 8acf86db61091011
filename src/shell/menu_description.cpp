/*
 * Turns the page's JSON arguments into checked menu descriptions and answers lookups about the
 * standard items. `parse_menu_description` reads `kind` and passes the same object to the parser
 * for that kind, which picks out its fields with small typed readers. Each reader returns a value
 * or an error text, and the first error goes back to the caller unchanged. Handles are checked
 * only for type and range here, not for whether a part with that handle exists. The functions
 * share nothing but constant tables, so they need no particular call order.
 */
#include "shell/menu_description.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace ovek::shell::menu {
namespace {

// Appended piece by piece: GCC 12 at -O3 misreads `"`" + text` as an overlapping copy.
std::string backquoted(std::string_view text) {
  std::string quoted = "`";
  quoted.append(text).append("`");
  return quoted;
}

// Changes ASCII letters only, whatever the locale; the bytes of other UTF-8 characters pass
// through untouched.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Each value is a separate bit, so `gtk_accelerator` can gather the modifiers in one number and
// notice a repeat.
enum Modifier : unsigned { kControl = 1, kShift = 2, kAlt = 4, kSuper = 8 };

// Expects a lower-case name, since the spellings are compared exactly. The combined spellings such
// as "cmdorctrl" give Control, while plain "cmd" or "command" gives Super.
std::optional<Modifier> modifier(const std::string& name) {
  static constexpr std::array<std::pair<std::string_view, Modifier>, 13> kModifiers{{
      {"cmdorctrl", kControl},
      {"commandorcontrol", kControl},
      {"cmdorcontrol", kControl},
      {"commandorctrl", kControl},
      {"ctrl", kControl},
      {"control", kControl},
      {"shift", kShift},
      {"alt", kAlt},
      {"option", kAlt},
      {"super", kSuper},
      {"cmd", kSuper},
      {"command", kSuper},
      {"meta", kSuper},
  }};
  for (const auto& [spelling, value] : kModifiers) {
    if (name == spelling) return value;
  }
  return std::nullopt;
}

// GDK's name for a key, from the spellings accelerators use.
std::optional<std::string> key_name(std::string_view token) {
  // Letters are lowered, so "F" and "f" name the same key and Shift counts only when written as a
  // modifier. Other single characters, such as "-", go on to the table below.
  if (token.size() == 1) {
    const char c = token[0];
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return std::string(1, c);
    if (c >= 'A' && c <= 'Z') return std::string(1, static_cast<char>(c - 'A' + 'a'));
  }
  const std::string name = lower(token);
  if (name.size() >= 2 && name[0] == 'f') {
    int number = 0;
    bool digits = true;
    for (const char c : name.substr(1)) {
      if (c < '0' || c > '9') {
        digits = false;
        break;
      }
      number = number * 10 + (c - '0');
    }
    // "f12" builds up 1, then 12, and returns "F12". A leading zero is refused, so "F05" is not
    // taken for F5. What fails here, such as "F25", goes on to the table, finds no match and ends
    // as nullopt.
    if (digits && name[1] != '0' && number >= 1 && number <= 24) return std::string("F").append(std::to_string(number));
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 37> kKeys{{
      {"space", "space"},         {"tab", "Tab"},
      {"enter", "Return"},        {"return", "Return"},
      {"escape", "Escape"},       {"esc", "Escape"},
      {"backspace", "BackSpace"}, {"delete", "Delete"},
      {"del", "Delete"},          {"insert", "Insert"},
      {"home", "Home"},           {"end", "End"},
      {"pageup", "Page_Up"},      {"pagedown", "Page_Down"},
      {"up", "Up"},               {"down", "Down"},
      {"left", "Left"},           {"right", "Right"},
      {"arrowup", "Up"},          {"arrowdown", "Down"},
      {"arrowleft", "Left"},      {"arrowright", "Right"},
      {"plus", "plus"},           {"minus", "minus"},
      {"-", "minus"},             {"=", "equal"},
      {"equal", "equal"},         {",", "comma"},
      {".", "period"},            {"/", "slash"},
      {"\\", "backslash"},        {";", "semicolon"},
      {"'", "apostrophe"},        {"`", "grave"},
      {"[", "bracketleft"},       {"]", "bracketright"},
      {"comma", "comma"},
  }};
  // "+" has no entry because the caller splits on it, so that key has to be spelled "plus".
  for (const auto& [spelling, gdk] : kKeys) {
    if (name == spelling) return std::string(gdk);
  }
  return std::nullopt;
}

// `command` is nullopt for an item that is not an editing command, and `shown` is empty for an
// item without a shortcut to display.
struct PredefinedInfo {
  Predefined item;
  std::string_view name;
  std::optional<std::string_view> command;
  std::string_view shown;
};

// Every `Predefined` value needs a row, because `info` has no fallback. Keep the array size equal
// to the number of rows: a spare row would be zero-filled, giving it the first enum value and an
// empty name that an empty `item` would match.
constexpr std::array<PredefinedInfo, 9> kPredefined{{
    {Predefined::About, "about", std::nullopt, ""},
    {Predefined::Undo, "undo", "Undo", "<Control>z"},
    {Predefined::Redo, "redo", "Redo", "<Control><Shift>z"},
    {Predefined::Cut, "cut", "Cut", "<Control>x"},
    {Predefined::Copy, "copy", "Copy", "<Control>c"},
    {Predefined::Paste, "paste", "Paste", "<Control>v"},
    {Predefined::SelectAll, "selectAll", "SelectAll", "<Control>a"},
    {Predefined::Minimize, "minimize", std::nullopt, ""},
    {Predefined::Fullscreen, "fullscreen", std::nullopt, "F11"},
}};

// Items of the other system's application menu, with no counterpart here.
constexpr std::array<std::string_view, 5> kForeignPredefined{"hide", "hideOthers", "showAll", "bringAllToFront",
                                                             "services"};

const PredefinedInfo& info(Predefined item) {
  for (const auto& entry : kPredefined) {
    if (entry.item == item) return entry;
  }
  // Reaching this is undefined behaviour, not an error answer, so a new enum value must come with
  // its table row.
  std::unreachable();
}

// Accepts whole numbers from 1 to 4294967295, stored signed or unsigned. The range is tested
// before the cast, so 4294967296 is refused and does not wrap to 0. Zero, negative numbers,
// fractions and texts give nullopt.
std::optional<Rid> rid_value(const lib::Json& value) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > 0 && number <= std::numeric_limits<Rid>::max()) return static_cast<Rid>(number);
  } else if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number > 0 && number <= std::numeric_limits<Rid>::max()) return static_cast<Rid>(number);
  }
  return std::nullopt;
}

// A missing key and a value of another type give the same error. An empty text passes, so a caller
// that cannot take one must check for it.
std::expected<std::string, std::string> required_text(const lib::Json& args, const char* key) {
  const auto value = args.find(key);
  if (value == args.end() || !value->is_string()) return std::unexpected(std::string("`") + key + "` must be a text");
  return value->get<std::string>();
}

// Has three outcomes: an error for a wrong type, an empty optional for a missing or null value,
// and the text itself. Callers must test the outer result before looking at the inner one.
std::expected<std::optional<std::string>, std::string> optional_text(const lib::Json& args, const char* key) {
  const auto value = args.find(key);
  if (value == args.end() || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return std::unexpected(std::string("`") + key + "` must be a text");
  return std::optional<std::string>(value->get<std::string>());
}

// Missing or null means enabled, so the page has to send false to get a disabled part.
std::expected<bool, std::string> enabled_flag(const lib::Json& args) {
  const auto value = args.find("enabled");
  if (value == args.end() || value->is_null()) return true;
  if (!value->is_boolean()) return std::unexpected("`enabled` must be true or false");
  return value->get<bool>();
}

// One bad entry rejects the whole list. Order and duplicates are kept as sent, and an empty list
// is accepted.
std::expected<std::vector<Rid>, std::string> item_list(const lib::Json& args) {
  const auto value = args.find("items");
  if (value == args.end() || !value->is_array()) return std::unexpected("`items` must be a list of menu ids");
  std::vector<Rid> rids;
  for (const auto& entry : *value) {
    const auto rid = rid_value(entry);
    if (!rid) return std::unexpected("`items` must be a list of menu ids");
    rids.push_back(*rid);
  }
  return rids;
}

std::expected<MenuDescription, std::string> parse_item(const lib::Json& args) {
  ItemDescription description;
  auto id = required_text(args, "id");
  if (!id) return std::unexpected(id.error());
  // Only `id` must be non-empty; an empty `text` is let through.
  if (id->empty()) return std::unexpected("`id` must not be empty");
  description.id = std::move(*id);
  auto text = required_text(args, "text");
  if (!text) return std::unexpected(text.error());
  description.text = std::move(*text);
  auto accelerator = optional_text(args, "accelerator");
  if (!accelerator) return std::unexpected(accelerator.error());
  // The outer expected is known to hold a value here, and this tests the optional inside it. An
  // absent accelerator is skipped, but an empty text is still passed on and refused by
  // `gtk_accelerator`.
  if (*accelerator) {
    auto parsed = gtk_accelerator(**accelerator);
    if (!parsed) return std::unexpected(parsed.error());
    description.accelerator = std::move(*parsed);
  }
  auto enabled = enabled_flag(args);
  if (!enabled) return std::unexpected(enabled.error());
  description.enabled = *enabled;
  return description;
}

std::expected<MenuDescription, std::string> parse_predefined(const lib::Json& args) {
  auto name = required_text(args, "item");
  if (!name) return std::unexpected(name.error());
  auto text = optional_text(args, "text");
  if (!text) return std::unexpected(text.error());
  // Names are matched with their exact case: "selectAll" is found, "selectall" is not.
  for (const auto& entry : kPredefined) {
    if (entry.name == *name) return PredefinedDescription{entry.item, std::move(*text)};
  }
  // Looked up only to give a clearer error; these names are refused just like unknown ones.
  for (const auto foreign : kForeignPredefined) {
    if (foreign == *name) return std::unexpected("the standard item `" + *name + "` does not exist on this system");
  }
  return std::unexpected("unknown standard item `" + *name + "`");
}

std::expected<MenuDescription, std::string> parse_submenu(const lib::Json& args) {
  auto text = required_text(args, "text");
  if (!text) return std::unexpected(text.error());
  auto items = item_list(args);
  if (!items) return std::unexpected(items.error());
  auto enabled = enabled_flag(args);
  if (!enabled) return std::unexpected(enabled.error());
  return SubmenuDescription{std::move(*text), std::move(*items), *enabled};
}

}  // namespace

// Splits at each "+", collects modifier bits and one key, then writes them in GTK's form. For
// "CmdOrCtrl+Shift+F" the bits go from 1 to 3 and the key becomes "f".
std::expected<std::string, std::string> gtk_accelerator(std::string_view accelerator) {
  if (accelerator.empty()) return std::unexpected("the accelerator is empty");
  const std::string quoted = backquoted(accelerator);
  unsigned modifiers = 0;
  std::optional<std::string> key;
  std::size_t start = 0;
  // The `<=` gives a trailing "+" one more round: for "Ctrl+" the second round starts at 5, the
  // size, and finds an empty part to refuse. Without a trailing "+", `start` ends one past the
  // size and the loop stops.
  while (start <= accelerator.size()) {
    const std::size_t end = std::min(accelerator.find('+', start), accelerator.size());
    const std::string_view token = accelerator.substr(start, end - start);
    start = end + 1;
    if (token.empty()) return std::unexpected("the accelerator " + quoted + " has an empty part (write + as Plus)");
    if (const auto mod = modifier(lower(token))) {
      // Aliases share a bit, so "Ctrl+Control+A" is refused as well.
      if (modifiers & *mod) return std::unexpected("the accelerator " + quoted + " names a modifier twice");
      if (key) return std::unexpected("the accelerator " + quoted + " must end with its key");
      modifiers |= *mod;
      continue;
    }
    auto name = key_name(token);
    if (!name) return std::unexpected(backquoted(token) + " in the accelerator " + quoted + " is not a key");
    if (key) return std::unexpected("the accelerator " + quoted + " names more than one key");
    key = std::move(*name);
  }
  // Reached by modifiers alone, such as "Ctrl+Shift".
  if (!key) return std::unexpected("the accelerator " + quoted + " names no key");
  std::string gtk;
  // The fixed order makes "Shift+Ctrl+F" and "Ctrl+Shift+F" give the same text.
  if (modifiers & kControl) gtk += "<Control>";
  if (modifiers & kShift) gtk += "<Shift>";
  if (modifiers & kAlt) gtk += "<Alt>";
  if (modifiers & kSuper) gtk += "<Super>";
  return gtk + *key;
}

// The views returned here and by the next two functions point at string literals, so they stay
// valid for the whole run.
std::optional<std::string_view> editing_command(Predefined item) { return info(item).command; }

std::string_view predefined_name(Predefined item) { return info(item).name; }

std::string_view shown_accelerator(Predefined item) { return info(item).shown; }

// `kind` must match exactly, and keys that the chosen parser does not read are ignored.
std::expected<MenuDescription, std::string> parse_menu_description(const lib::Json& args) {
  if (!args.is_object()) return std::unexpected("a menu part is described by an object");
  auto kind = required_text(args, "kind");
  if (!kind) return std::unexpected(kind.error());
  if (*kind == "item") return parse_item(args);
  if (*kind == "predefined") return parse_predefined(args);
  if (*kind == "separator") return SeparatorDescription{};
  if (*kind == "submenu") return parse_submenu(args);
  if (*kind == "menubar") {
    auto items = item_list(args);
    if (!items) return std::unexpected(items.error());
    return MenuBarDescription{std::move(*items)};
  }
  return std::unexpected("unknown menu kind `" + *kind + "`");
}

std::expected<ItemQuery, std::string> parse_item_query(const lib::Json& args) {
  if (!args.is_object()) return std::unexpected("an item is named by an object");
  auto id = optional_text(args, "id");
  if (!id) return std::unexpected(id.error());
  auto predefined = optional_text(args, "predefined");
  if (!predefined) return std::unexpected(predefined.error());
  // At least one name is required. When both are given, both are passed on and the caller decides
  // between them.
  if (!*id && !*predefined) return std::unexpected("an item is named by `id` or `predefined`");
  return ItemQuery{std::move(*id), std::move(*predefined)};
}

// A missing key and an unusable value give the same error, which names the key.
std::expected<Rid, std::string> parse_rid(const lib::Json& args, const char* key) {
  const auto value = args.find(key);
  const auto rid = value == args.end() ? std::nullopt : rid_value(*value);
  if (!rid) return std::unexpected(std::string("`") + key + "` must be a menu id");
  return *rid;
}

}  // namespace ovek::shell::menu
