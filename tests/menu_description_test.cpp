/*
 * Checks the step that turns JSON arguments from the menu commands into typed descriptions,
 * without creating any real menu. parse_menu_description picks one variant alternative by `kind`
 * and passes an item's accelerator on in GTK spelling, so a bad shortcut surfaces as an error of
 * the whole description. Lookup arguments and menu handles have parsers of their own. Each parser
 * returns either a value or one exact problem text.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "shell/menu_description.h"

namespace ovek::shell::menu {
namespace {

TEST(GtkAccelerator, TranslatesTheCrossPlatformSpelling) {
  // Modifier names ignore case, and their order in the input does not matter: `shift+cmdorctrl+o`
  // gives `<Control><Shift>o`. Letters come out in lower case, since Shift is stated separately.
  // Punctuation gets its GTK key name, such as `bracketleft`.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"CmdOrCtrl+Shift+F", "<Control><Shift>f"},
      {"CmdOrCtrl+S", "<Control>s"},
      {"CommandOrControl+Alt+S", "<Control><Alt>s"},
      {"shift+cmdorctrl+o", "<Control><Shift>o"},
      {"Ctrl+Option+Q", "<Control><Alt>q"},
      {"Super+1", "<Super>1"},
      {"F11", "F11"},
      {"CmdOrCtrl+F24", "<Control>F24"},
      {"CmdOrCtrl+[", "<Control>bracketleft"},
      {"CmdOrCtrl+Shift+]", "<Control><Shift>bracketright"},
      {"CmdOrCtrl+Plus", "<Control>plus"},
      {"CmdOrCtrl+-", "<Control>minus"},
      {"Alt+PageDown", "<Alt>Page_Down"},
      {"Shift+Tab", "<Shift>Tab"},
      {"Escape", "Escape"},
  };
  for (const auto& [accelerator, expected] : cases) {
    const auto gtk = gtk_accelerator(accelerator);
    ASSERT_TRUE(gtk) << accelerator << ": " << gtk.error();
    EXPECT_EQ(*gtk, expected) << accelerator;
  }
}

TEST(GtkAccelerator, RefusesWhatNamesNoSingleKey) {
  // The text is split at `+`, so `CmdOrCtrl++` leaves empty parts and the plus key has to be
  // written as Plus. Ctrl and CmdOrCtrl both mean Control, which makes the pair a repeated
  // modifier. Function keys run from F1 to F24, with F0 and F25 just outside.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "the accelerator is empty"},
      {"CmdOrCtrl+Shift", "the accelerator `CmdOrCtrl+Shift` names no key"},
      {"CmdOrCtrl+A+B", "the accelerator `CmdOrCtrl+A+B` names more than one key"},
      {"Ctrl+CmdOrCtrl+S", "the accelerator `Ctrl+CmdOrCtrl+S` names a modifier twice"},
      {"S+Shift", "the accelerator `S+Shift` must end with its key"},
      {"CmdOrCtrl++", "the accelerator `CmdOrCtrl++` has an empty part (write + as Plus)"},
      {"CmdOrCtrl+Hyper+S", "`Hyper` in the accelerator `CmdOrCtrl+Hyper+S` is not a key"},
      {"F0", "`F0` in the accelerator `F0` is not a key"},
      {"F25", "`F25` in the accelerator `F25` is not a key"},
      {"CmdOrCtrl+é", "`é` in the accelerator `CmdOrCtrl+é` is not a key"},
  };
  for (const auto& [accelerator, problem] : cases) {
    const auto gtk = gtk_accelerator(accelerator);
    ASSERT_FALSE(gtk) << accelerator << " gave " << *gtk;
    EXPECT_EQ(gtk.error(), problem);
  }
}

TEST(MenuDescription, ReadsEachKind) {
  // The accelerator is stored already translated, so `CmdOrCtrl+S` is read back as `<Control>s`.
  const auto item = parse_menu_description(
      {{"kind", "item"}, {"id", "file-save"}, {"text", "Save"}, {"accelerator", "CmdOrCtrl+S"}, {"enabled", false}});
  ASSERT_TRUE(item) << item.error();
  // std::get throws when the variant holds another alternative, so this line also checks that the
  // right kind was chosen.
  const auto& save = std::get<ItemDescription>(*item);
  EXPECT_EQ(save.id, "file-save");
  EXPECT_EQ(save.text, "Save");
  EXPECT_EQ(save.accelerator, "<Control>s");
  EXPECT_FALSE(save.enabled);

  // A null accelerator means none, and an item without `enabled` is enabled.
  const auto plain = parse_menu_description({{"kind", "item"}, {"id", "recent-file-0"}, {"text", "my_notes.md"}, {"accelerator", nullptr}});
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(std::get<ItemDescription>(*plain).accelerator, std::nullopt);
  EXPECT_TRUE(std::get<ItemDescription>(*plain).enabled);

  const auto undo = parse_menu_description({{"kind", "predefined"}, {"item", "undo"}, {"text", "元に戻す"}});
  ASSERT_TRUE(undo) << undo.error();
  EXPECT_EQ(std::get<PredefinedDescription>(*undo).item, Predefined::Undo);
  EXPECT_EQ(std::get<PredefinedDescription>(*undo).text, "元に戻す");

  // The items are handles of menu parts, not nested descriptions, and they keep their order.
  const auto submenu = parse_menu_description({{"kind", "submenu"}, {"text", "File"}, {"items", {1, 2, 3}}});
  ASSERT_TRUE(submenu) << submenu.error();
  EXPECT_EQ(std::get<SubmenuDescription>(*submenu).items, (std::vector<Rid>{1, 2, 3}));

  // A menu bar may be empty: the list has to be present but needs no entries.
  const auto bar = parse_menu_description({{"kind", "menubar"}, {"items", lib::Json::array()}});
  ASSERT_TRUE(bar) << bar.error();
  EXPECT_TRUE(std::get<MenuBarDescription>(*bar).items.empty());

  EXPECT_TRUE(std::holds_alternative<SeparatorDescription>(*parse_menu_description({{"kind", "separator"}})));
}

TEST(MenuDescription, NamesTheFirstProblem) {
  // Most cases break one rule and leave the rest intact. `hide` and `print` differ on purpose: the
  // first is a known standard item that this system lacks, the second is not known at all. An item
  // list is refused as a whole for one bad handle, so `{1, 0}` fails; 4294967296 is 2^32, one more
  // than a 32-bit handle can hold.
  const std::vector<std::pair<lib::Json, std::string>> cases = {
      {lib::Json::array(), "a menu part is described by an object"},
      {lib::Json::object(), "`kind` must be a text"},
      {{{"kind", "checkbox"}}, "unknown menu kind `checkbox`"},
      {{{"kind", "item"}, {"text", "Save"}}, "`id` must be a text"},
      {{{"kind", "item"}, {"id", ""}, {"text", "Save"}}, "`id` must not be empty"},
      {{{"kind", "item"}, {"id", "a"}, {"text", 3}}, "`text` must be a text"},
      {{{"kind", "item"}, {"id", "a"}, {"text", "A"}, {"accelerator", "CmdOrCtrl"}},
       "the accelerator `CmdOrCtrl` names no key"},
      {{{"kind", "item"}, {"id", "a"}, {"text", "A"}, {"accelerator", 5}}, "`accelerator` must be a text"},
      {{{"kind", "item"}, {"id", "a"}, {"text", "A"}, {"enabled", "yes"}}, "`enabled` must be true or false"},
      {{{"kind", "predefined"}, {"item", "hide"}}, "the standard item `hide` does not exist on this system"},
      {{{"kind", "predefined"}, {"item", "bringAllToFront"}},
       "the standard item `bringAllToFront` does not exist on this system"},
      {{{"kind", "predefined"}, {"item", "print"}}, "unknown standard item `print`"},
      {{{"kind", "submenu"}, {"items", {1}}}, "`text` must be a text"},
      {{{"kind", "submenu"}, {"text", "File"}}, "`items` must be a list of menu ids"},
      {{{"kind", "submenu"}, {"text", "File"}, {"items", {1, 0}}}, "`items` must be a list of menu ids"},
      {{{"kind", "menubar"}, {"items", {-1}}}, "`items` must be a list of menu ids"},
      {{{"kind", "menubar"}, {"items", {"1"}}}, "`items` must be a list of menu ids"},
      {{{"kind", "menubar"}, {"items", {4294967296ULL}}}, "`items` must be a list of menu ids"},
  };
  for (const auto& [args, problem] : cases) {
    const auto description = parse_menu_description(args);
    ASSERT_FALSE(description) << args.dump();
    EXPECT_EQ(description.error(), problem) << args.dump();
  }
}

TEST(MenuDescription, EditingItemsNameTheWebViewCommandAndShowTheirUsualKeys) {
  EXPECT_EQ(editing_command(Predefined::Undo), "Undo");
  EXPECT_EQ(editing_command(Predefined::SelectAll), "SelectAll");
  // About is no editing action, so it has no web view command and gives nullopt.
  EXPECT_EQ(editing_command(Predefined::About), std::nullopt);
  // The name used in descriptions starts in lower case, unlike the command `SelectAll` for the
  // same item, so the two cannot be swapped.
  EXPECT_EQ(predefined_name(Predefined::SelectAll), "selectAll");
  EXPECT_EQ(shown_accelerator(Predefined::Redo), "<Control><Shift>z");
  // An item without a usual key gives an empty text here, not nullopt as editing_command does.
  EXPECT_EQ(shown_accelerator(Predefined::Minimize), "");
}

TEST(MenuItemQuery, NamesAnItemByIdOrStandardName) {
  EXPECT_EQ(parse_item_query({{"id", "app-check-updates"}})->id, "app-check-updates");
  // A null `id` counts as not given, so the query is named by `predefined` alone.
  EXPECT_EQ(parse_item_query({{"predefined", "copy"}, {"id", nullptr}})->predefined, "copy");
  // A usable `id` does not excuse a malformed `predefined`: the last case has both and still
  // fails.
  const std::vector<std::pair<lib::Json, std::string>> cases = {
      {lib::Json::array({"app-check-updates"}), "an item is named by an object"},
      {lib::Json("copy"), "an item is named by an object"},
      {lib::Json::object(), "an item is named by `id` or `predefined`"},
      {{{"id", 3}}, "`id` must be a text"},
      {{{"id", "a"}, {"predefined", {{"name", "copy"}}}}, "`predefined` must be a text"},
  };
  for (const auto& [args, problem] : cases) {
    const auto query = parse_item_query(args);
    ASSERT_FALSE(query) << args.dump();
    EXPECT_EQ(query.error(), problem) << args.dump();
  }
}

TEST(MenuRid, IsAPositiveHandle) {
  // Zero is never a valid handle, so value_or(0) turns an unexpected error into a plain mismatch.
  EXPECT_EQ(parse_rid({{"rid", 7}}).value_or(0), 7u);
  // 4294967295 is 2^32 - 1, the largest handle accepted.
  EXPECT_EQ(parse_rid(lib::Json::parse(R"({"rid": 4294967295})")).value_or(0), 4294967295u);
  // Missing, zero, negative, textual and fractional values all share one message; 2.5 is refused
  // rather than rounded down to 2.
  for (const lib::Json& args : {lib::Json::object(), lib::Json{{"rid", 0}}, lib::Json{{"rid", -2}}, lib::Json{{"rid", "7"}}, lib::Json{{"rid", 2.5}}}) {
    const auto rid = parse_rid(args);
    ASSERT_FALSE(rid) << args.dump();
    EXPECT_EQ(rid.error(), "`rid` must be a menu id");
  }
}

}  // namespace
}  // namespace ovek::shell::menu
