#pragma once

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <gtk/gtk.h>

#include "shell/facility.h"
#include "shell/menu_description.h"
#include "shell/resources.h"

namespace ovek::shell {

class MainWindow;

// The page learns of a click on one of its items through this event, with
// {rid, id}.
inline constexpr char kMenuItemActivatedEvent[] = "ovek-menu://item-activated";
// Asked before an editing item acts on the web view: a page that answers true
// has done the work itself (its code editor has the focus).
inline constexpr char kEditCommandEvent[] = "ovek-menu://edit-command";

// The application menu: parts the page creates one by one and combines into a
// menu bar shown above the web view. Only the page's own items bind their
// accelerators; the editing items leave their keys to the focused page.
class MenuFacility : public ResourceTable::Owner {
 public:
  MenuFacility(std::function<MainWindow*()> window, std::string product_name, std::string version,
               ResourceTable& resources);
  MenuFacility(const MenuFacility&) = delete;
  MenuFacility& operator=(const MenuFacility&) = delete;
  ~MenuFacility() override;

  // new, set_as_app_menu, set_enabled (parts are closed through the resource
  // table); under automation also snapshot and activate, which read and click
  // the applied menu bar.
  void add_operations(FacilityTable& table, bool automated);

  // Closing a part closes the parts inside it too.
  lib::Answer close_resource(std::uint32_t rid) override;

 private:
  struct Part;
  struct Activation {
    MenuFacility* facility;
    menu::Rid rid;
  };

  static void on_item_activate(GtkMenuItem* item, gpointer activation);
  lib::Answer create(const lib::Json& args);
  lib::Answer set_as_app_menu(const lib::Json& args);
  lib::Answer set_enabled(const lib::Json& args);
  lib::Answer snapshot() const;
  lib::Answer activate(const lib::Json& args);

  std::expected<Part*, std::string> find(menu::Rid rid) const;
  std::expected<void, std::string> adopt(const std::vector<menu::Rid>& children, menu::Rid parent);
  void bind_accelerators(const Part& part, GtkAccelGroup* group) const;
  lib::Json describe(const Part& part) const;
  Part* find_item(const Part& part, const menu::ItemQuery& query) const;
  void on_activate(menu::Rid rid);
  void run_predefined(const Part& part);

  std::function<MainWindow*()> window_;
  std::string product_name_;
  std::string version_;
  std::map<menu::Rid, std::unique_ptr<Part>> parts_;
  ResourceTable& resources_;
  menu::Rid applied_ = 0;
};

}  // namespace ovek::shell
