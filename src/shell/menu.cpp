/*
 * Builds the window's GTK menus from descriptions sent by the page and reports activations back.
 * create() keeps each part in `parts_` under a resource id; submenus and menu bars name parts made
 * by earlier calls, so a tree grows from its leaves up. set_as_app_menu() then shows one bar and
 * makes its keys work. An activated item goes through on_item_activate() to on_activate(), which
 * runs a predefined action or sends the page an event. The table's operations hold a bare `this`,
 * so they must not be called once the facility is gone.
 */
#include "shell/menu.h"

#include <webkit2/webkit2.h>

#include "shell/gobject_ptr.h"
#include "shell/window.h"

namespace ovek::shell {
namespace {

constexpr char kIconName[] = "app.ovek.Ovek";

std::string default_text(menu::Predefined item, const std::string& product_name) {
  switch (item) {
    case menu::Predefined::About: return "About " + product_name;
    case menu::Predefined::Undo: return "Undo";
    case menu::Predefined::Redo: return "Redo";
    case menu::Predefined::Cut: return "Cut";
    case menu::Predefined::Copy: return "Copy";
    case menu::Predefined::Paste: return "Paste";
    case menu::Predefined::SelectAll: return "Select All";
    case menu::Predefined::Minimize: return "Minimize";
    case menu::Predefined::Fullscreen: return "Full Screen";
  }
  return {};
}

// A menu item whose text is shown as it is: file names may hold underscores.
GtkWidget* labelled_item(const std::string& text) {
  GtkWidget* item = gtk_menu_item_new_with_label(text.c_str());
  // A new widget's reference is floating. Sinking it makes it ours, so the item lives on its own
  // until a menu takes it, and ~Part() can release it.
  g_object_ref_sink(item);
  return item;
}

// Lives from the script call in run_predefined() until on_edit_answer(), keeping the view alive
// and the fallback command at hand.
struct EditRequest {
  GObjectPtr<WebKitWebView> view;
  std::string command;
};

// The editing command runs in the view unless the page answered exactly true. A false, a value of
// another type and a failed script, which gives a null value, all end in the fallback.
void on_edit_answer(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<EditRequest> request(static_cast<EditRequest*>(data));
  GError* failure = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &failure);
  const bool done_by_page = value != nullptr && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
  if (value != nullptr) g_object_unref(value);
  if (failure != nullptr) g_error_free(failure);
  if (!done_by_page) webkit_web_view_execute_editing_command(request->view.get(), request->command.c_str());
}

}  // namespace

// One part and its place in the tree. `children` and `parent` hold ids, not pointers, and must
// agree: create() and adopt() set them together, and close_resource() takes an id out of its
// parent's list before erasing the part. A `parent` of 0 means the part is in no menu.
struct MenuFacility::Part {
  enum class Kind { Item, Predefined, Separator, Submenu, MenuBar };

  Part(Kind kind, GtkWidget* widget) : kind(kind), widget(widget) {}
  Part(const Part&) = delete;
  Part& operator=(const Part&) = delete;
  ~Part() {
    if (accel_group != nullptr) g_object_unref(accel_group);
    g_object_unref(widget);
  }

  Kind kind;
  GtkWidget* widget;  // one reference of ours
  std::string id;
  std::optional<menu::Predefined> predefined;
  // Bound when a menu bar holding the part is made; in GTK's form.
  std::optional<std::string> accelerator;
  std::vector<menu::Rid> children;
  menu::Rid parent = 0;
  GtkAccelGroup* accel_group = nullptr;  // menu bars only
};

MenuFacility::MenuFacility(std::function<MainWindow*()> window, std::string product_name, std::string version,
                           ResourceTable& resources)
    : window_(std::move(window)),
      product_name_(std::move(product_name)),
      version_(std::move(version)),
      resources_(resources) {}

MenuFacility::~MenuFacility() {
  // The window may outlive us by a moment; its items must not call back here.
  for (auto& [rid, part] : parts_) {
    g_signal_handlers_disconnect_matched(part->widget, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                         reinterpret_cast<gpointer>(on_item_activate), nullptr);
  }
}

void MenuFacility::add_operations(FacilityTable& table, bool automated) {
  table.emplace("plugin:menu|new", answer_now([this](const lib::Json& args) { return create(args); }));
  table.emplace("plugin:menu|set_as_app_menu",
                answer_now([this](const lib::Json& args) { return set_as_app_menu(args); }));
  table.emplace("plugin:menu|set_enabled", answer_now([this](const lib::Json& args) { return set_enabled(args); }));
  if (!automated) return;
  table.emplace("plugin:menu|snapshot", answer_now([this](const lib::Json&) { return snapshot(); }));
  table.emplace("plugin:menu|activate", answer_now([this](const lib::Json& args) { return activate(args); }));
}

std::expected<MenuFacility::Part*, std::string> MenuFacility::find(menu::Rid rid) const {
  const auto found = parts_.find(rid);
  if (found == parts_.end()) return std::unexpected("menu part " + std::to_string(rid) + " does not exist");
  return found->second.get();
}

// Checks every child before any is taken, so a refused list changes nothing.
std::expected<void, std::string> MenuFacility::adopt(const std::vector<menu::Rid>& children, menu::Rid parent) {
  for (std::size_t i = 0; i < children.size(); ++i) {
    auto child = find(children[i]);
    if (!child) return std::unexpected(child.error());
    if ((*child)->kind == Part::Kind::MenuBar) return std::unexpected("a menu bar cannot be inside a menu");
    // Looks for the same id earlier in the list, because a widget can have only one parent. For
    // [4, 7, 4] the search at i = 2 stops at index 0, not at 2, and the list is refused.
    if ((*child)->parent != 0 || std::find(children.begin(), children.begin() + i, children[i]) != children.begin() + i) {
      return std::unexpected("menu part " + std::to_string(children[i]) + " is already in a menu");
    }
  }
  for (const menu::Rid rid : children) parts_.at(rid)->parent = parent;
  return {};
}

// Every refusal comes before a widget is made or a child is taken, so a refused call leaves
// nothing to undo.
lib::Answer MenuFacility::create(const lib::Json& args) {
  auto description = menu::parse_menu_description(args);
  if (!description) return lib::Rejection{description.error()};
  // Drawn first because adopt() writes it into the children as their parent; the id enters
  // `parts_` and is claimed only once the part is complete.
  const menu::Rid rid = resources_.next_id();
  std::unique_ptr<Part> part;

  if (auto* item = std::get_if<menu::ItemDescription>(&*description)) {
    part = std::make_unique<Part>(Part::Kind::Item, labelled_item(item->text));
    part->id = item->id;
    part->accelerator = item->accelerator;
    gtk_widget_set_sensitive(part->widget, item->enabled);
  } else if (auto* predefined = std::get_if<menu::PredefinedDescription>(&*description)) {
    part = std::make_unique<Part>(Part::Kind::Predefined,
                                  labelled_item(predefined->text.value_or(default_text(predefined->item, product_name_))));
    part->predefined = predefined->item;
    // Full Screen gets a real accelerator, bound with the menu bar. The other predefined items
    // only draw their key beside the text: the label call below binds nothing, so pressing the key
    // does not go through the menu.
    if (predefined->item == menu::Predefined::Fullscreen) {
      part->accelerator = std::string(menu::shown_accelerator(predefined->item));
    } else if (const auto shown = menu::shown_accelerator(predefined->item); !shown.empty()) {
      guint key = 0;
      GdkModifierType mods{};
      gtk_accelerator_parse(std::string(shown).c_str(), &key, &mods);
      gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(part->widget))), key, mods);
    }
  } else if (std::holds_alternative<menu::SeparatorDescription>(*description)) {
    GtkWidget* separator = gtk_separator_menu_item_new();
    g_object_ref_sink(separator);
    part = std::make_unique<Part>(Part::Kind::Separator, separator);
  } else if (auto* submenu = std::get_if<menu::SubmenuDescription>(&*description)) {
    if (auto adopted = adopt(submenu->items, rid); !adopted) return lib::Rejection{adopted.error()};
    part = std::make_unique<Part>(Part::Kind::Submenu, labelled_item(submenu->text));
    part->children = submenu->items;
    GtkWidget* inner = gtk_menu_new();
    for (const menu::Rid child : submenu->items) gtk_menu_shell_append(GTK_MENU_SHELL(inner), parts_.at(child)->widget);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(part->widget), inner);
    gtk_widget_set_sensitive(part->widget, submenu->enabled);
  } else {
    const auto& bar = std::get<menu::MenuBarDescription>(*description);
    if (auto adopted = adopt(bar.items, rid); !adopted) return lib::Rejection{adopted.error()};
    GtkWidget* widget = gtk_menu_bar_new();
    g_object_ref_sink(widget);
    part = std::make_unique<Part>(Part::Kind::MenuBar, widget);
    part->children = bar.items;
    part->accel_group = gtk_accel_group_new();
    for (const menu::Rid child : bar.items) gtk_menu_shell_append(GTK_MENU_SHELL(widget), parts_.at(child)->widget);
    // The tree below a bar is complete at this point, since parts join a menu only while it is
    // being created. The keys start working when set_as_app_menu() adds the group to the window.
    bind_accelerators(*part, part->accel_group);
  }

  if (part->kind == Part::Kind::Item || part->kind == Part::Kind::Predefined) {
    // The Activation carries the id instead of a Part pointer, so a signal from an item whose
    // handle was closed meets a failed lookup, not a freed Part.
    g_signal_connect_data(
        part->widget, "activate", G_CALLBACK(on_item_activate), new Activation{this, rid},
        [](gpointer data, GClosure*) { delete static_cast<Activation*>(data); }, GConnectFlags{});
  }
  // Entered after adopt(), so a description that lists its own coming id is refused as unknown. A
  // menu can therefore hold only older parts, which rules out cycles and lets the recursive walks
  // end.
  parts_.emplace(rid, std::move(part));
  resources_.claim(rid, *this);
  return lib::Json(rid);
}

void MenuFacility::bind_accelerators(const Part& part, GtkAccelGroup* group) const {
  for (const menu::Rid rid : part.children) {
    const Part& child = *parts_.at(rid);
    if (child.accelerator) {
      guint key = 0;
      GdkModifierType mods{};
      gtk_accelerator_parse(child.accelerator->c_str(), &key, &mods);
      // A text GTK cannot parse leaves `key` at 0, and the item then has no key instead of failing
      // the whole bar.
      if (key != 0) gtk_widget_add_accelerator(child.widget, "activate", group, key, mods, GTK_ACCEL_VISIBLE);
    }
    bind_accelerators(child, group);
  }
}

lib::Answer MenuFacility::set_as_app_menu(const lib::Json& args) {
  auto rid = menu::parse_rid(args);
  if (!rid) return lib::Rejection{rid.error()};
  auto part = find(*rid);
  if (!part) return lib::Rejection{part.error()};
  if ((*part)->kind != Part::Kind::MenuBar) return lib::Rejection{"only a menu bar can be the application menu"};
  MainWindow* window = window_();
  if (window == nullptr) return lib::Rejection{"the main window is gone"};
  if (applied_ == *rid) return lib::Json(nullptr);
  // The old group leaves first, or its keys would go on activating items of a bar no longer shown.
  // parts_.at() finds the old bar because close_resource() resets `applied_` when it removes it.
  if (applied_ != 0) {
    gtk_window_remove_accel_group(window->gtk_window(), parts_.at(applied_)->accel_group);
  }
  window->set_menu_bar((*part)->widget);
  gtk_window_add_accel_group(window->gtk_window(), (*part)->accel_group);
  applied_ = *rid;
  return lib::Json(nullptr);
}

lib::Answer MenuFacility::set_enabled(const lib::Json& args) {
  auto rid = menu::parse_rid(args);
  if (!rid) return lib::Rejection{rid.error()};
  const auto enabled = args.find("enabled");
  if (enabled == args.end() || !enabled->is_boolean()) return lib::Rejection{"`enabled` must be true or false"};
  auto part = find(*rid);
  if (!part) return lib::Rejection{part.error()};
  if ((*part)->kind == Part::Kind::MenuBar || (*part)->kind == Part::Kind::Separator) {
    return lib::Rejection{"only items and submenus can be enabled or disabled"};
  }
  gtk_widget_set_sensitive((*part)->widget, enabled->get<bool>());
  return lib::Json(nullptr);
}

// Closes a handle together with every part below it. The window and the parent let go first, while
// the Part can still be read, and the entries are erased last.
lib::Answer MenuFacility::close_resource(std::uint32_t rid) {
  auto found = find(rid);
  if (!found) return lib::Rejection{found.error()};
  Part& part = **found;
  // A bar is never a child, so the applied one goes only through its own id. Resetting `applied_`
  // keeps the lookups by it valid.
  if (rid == applied_) {
    if (MainWindow* window = window_()) {
      window->set_menu_bar(nullptr);
      gtk_window_remove_accel_group(window->gtk_window(), part.accel_group);
    }
    applied_ = 0;
  }
  // A leftover id in the parent's list would make later walks throw in parts_.at(). The parent is
  // still there, because closing it would have closed this part as well.
  if (part.parent != 0) {
    auto& siblings = parts_.at(part.parent)->children;
    siblings.erase(std::find(siblings.begin(), siblings.end(), rid));
  }
  // A part inside a menu stays drawn there; one on its own goes with its handle.
  if (gtk_widget_get_parent(part.widget) == nullptr) gtk_widget_destroy(part.widget);
  // The list grows while it is walked, hence the index loop. Closing submenu 5 with items 2 and 3
  // starts with [5], becomes [5, 2, 3], and ends when the items add nothing.
  std::vector<menu::Rid> doomed{rid};
  for (std::size_t i = 0; i < doomed.size(); ++i) {
    const auto& children = parts_.at(doomed[i])->children;
    doomed.insert(doomed.end(), children.begin(), children.end());
  }
  for (const menu::Rid gone : doomed) {
    parts_.erase(gone);
    resources_.forget(gone);
  }
  return lib::Json(nullptr);
}

void MenuFacility::on_item_activate(GtkMenuItem*, gpointer data) {
  const auto* activation = static_cast<const Activation*>(data);
  activation->facility->on_activate(activation->rid);
}

void MenuFacility::on_activate(menu::Rid rid) {
  const auto found = parts_.find(rid);
  // The lookup fails for an item still drawn after its handle was closed, and the click then does
  // nothing.
  if (found == parts_.end()) return;
  const Part& part = *found->second;
  if (part.kind == Part::Kind::Predefined) {
    run_predefined(part);
    return;
  }
  if (MainWindow* window = window_()) window->emit(kMenuItemActivatedEvent, lib::Json{{"rid", rid}, {"id", part.id}});
}

void MenuFacility::run_predefined(const Part& part) {
  MainWindow* window = window_();
  if (window == nullptr) return;
  const menu::Predefined item = *part.predefined;
  // Editing items are offered to the page first: a listener that returns true has done the work,
  // otherwise on_edit_answer() runs the view's own command.
  if (const auto command = menu::editing_command(item)) {
    const std::string script = std::string("window.__OVEK_SHELL__ ? window.__OVEK_SHELL__.ask(") +
                               lib::Json(kEditCommandEvent).dump() + ", " +
                               lib::Json(menu::predefined_name(item)).dump() + ") : false";
    webkit_web_view_evaluate_javascript(window->web_view(), script.c_str(), -1, nullptr, nullptr, nullptr,
                                        on_edit_answer,
                                        new EditRequest{GObjectPtr<WebKitWebView>::ref(window->web_view()),
                                                        std::string(*command)});
    return;
  }
  GtkWindow* gtk_window = window->gtk_window();
  switch (item) {
    case menu::Predefined::About: {
      const bool has_icon = gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), kIconName);
      gtk_show_about_dialog(gtk_window, "program-name", product_name_.c_str(), "version", version_.c_str(),
                            "logo-icon-name", has_icon ? kIconName : nullptr, nullptr);
      break;
    }
    case menu::Predefined::Minimize: gtk_window_iconify(gtk_window); break;
    case menu::Predefined::Fullscreen: {
      // The state is read anew each time, since the window manager can change it too. A window not
      // yet realized has no surface and counts as not full screen.
      GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(gtk_window));
      const bool full = surface != nullptr && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
      if (full) {
        gtk_window_unfullscreen(gtk_window);
      } else {
        gtk_window_fullscreen(gtk_window);
      }
      break;
    }
    default: break;
  }
}

lib::Json MenuFacility::describe(const Part& part) const {
  if (part.kind == Part::Kind::Separator) return lib::Json{{"separator", true}};
  lib::Json entry = lib::Json::object();
  if (part.kind == Part::Kind::Item) entry["id"] = part.id;
  if (part.predefined) entry["predefined"] = menu::predefined_name(*part.predefined);
  if (part.kind != Part::Kind::MenuBar) {
    entry["text"] = gtk_menu_item_get_label(GTK_MENU_ITEM(part.widget));
    entry["enabled"] = static_cast<bool>(gtk_widget_get_sensitive(part.widget));
  }
  if (part.kind == Part::Kind::Item || part.kind == Part::Kind::Predefined) {
    // `accelerator` is what the item shows, `bound` whether a key is attached to the widget. An
    // editing item may show a key and still have `bound` false, because bind_accelerators()
    // skipped it.
    std::string shown = part.accelerator.value_or("");
    if (part.predefined && shown.empty()) shown = menu::shown_accelerator(*part.predefined);
    entry["accelerator"] = shown.empty() ? lib::Json(nullptr) : lib::Json(shown);
    GList* closures = gtk_widget_list_accel_closures(part.widget);
    entry["bound"] = closures != nullptr;
    g_list_free(closures);
  }
  if (part.kind == Part::Kind::Submenu || part.kind == Part::Kind::MenuBar) {
    lib::Json items = lib::Json::array();
    for (const menu::Rid child : part.children) items.push_back(describe(*parts_.at(child)));
    entry["items"] = std::move(items);
  }
  return entry;
}

lib::Answer MenuFacility::snapshot() const {
  if (applied_ == 0) return lib::Json(nullptr);
  return describe(*parts_.at(applied_))["items"];
}

// Searches depth first in menu order, so of two items with the same id the first one met wins. Ids
// are compared for plain items only, since the other kinds leave theirs empty.
MenuFacility::Part* MenuFacility::find_item(const Part& part, const menu::ItemQuery& query) const {
  for (const menu::Rid rid : part.children) {
    Part& child = *parts_.at(rid);
    const bool same_id = child.kind == Part::Kind::Item && query.id == child.id;
    const bool same_item = child.predefined && query.predefined == menu::predefined_name(*child.predefined);
    if (same_id || same_item) return &child;
    if (Part* inner = find_item(child, query)) return inner;
  }
  return nullptr;
}

lib::Answer MenuFacility::activate(const lib::Json& args) {
  const auto query = menu::parse_item_query(args);
  if (!query) return lib::Rejection{query.error()};
  if (applied_ == 0) return lib::Rejection{"no menu bar is applied"};
  Part* item = find_item(*parts_.at(applied_), *query);
  if (item == nullptr) return lib::Rejection{"no such item in the applied menu bar"};
  if (!gtk_widget_is_sensitive(item->widget)) return lib::Rejection{"the item is disabled"};
  // Emits the same signal as a click, so the rest runs through on_item_activate().
  gtk_menu_item_activate(GTK_MENU_ITEM(item->widget));
  return lib::Json(nullptr);
}

}  // namespace ovek::shell
