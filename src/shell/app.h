#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "lib/config.h"
#include "lib/context.h"
#include "ovek/state.h"
#include "pty/pty_manager.h"
#include "shell/autostart.h"
#include "shell/bridge.h"
#include "shell/channels.h"
#include "shell/store.h"
#include "shell/gobject_ptr.h"
#include "shell/menu.h"
#include "shell/resources.h"
#include "shell/updater.h"
#include "shell/window.h"
#include "shell/window_state.h"
#include "watcher/watch_manager.h"

namespace ovek::shell {

// The desktop application: state objects, facilities, the bridge and the
// main window, run by GTK's event loop.
class App : public lib::AppHandle {
 public:
  explicit App(lib::AppConfig config);
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App() override;

  // 0 when the loop ends normally; 1 (after one line on standard error)
  // when the application could not be built.
  int run(int argc, char** argv);

  // The program to start once the loop has ended (after an update), or empty.
  const std::filesystem::path& relaunch_program() const { return relaunch_program_; }

  void request_quit() override;
  void emit(std::string_view event, const lib::Json& payload) override;
  std::shared_ptr<lib::Channel> open_channel(lib::ChannelId id) override;

 private:
  static void on_startup(GApplication* application, gpointer self);
  static void on_activate(GApplication* application, gpointer self);
  static void on_shutdown(GApplication* application, gpointer self);
  static void on_open(GApplication* application, GFile** files, gint count, gchar* hint, gpointer self);
  static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_create_web_view(WebKitAutomationSession* session, gpointer self);

  void build();
  void fail_build(std::string error);
  MainWindow& main_window();
  FacilityTable facilities();

  lib::AppConfig config_;
  // The folder of the interface's files, found before the application starts.
  std::filesystem::path bundle_;
  std::filesystem::path config_folder_;
  ChannelHub channels_;
  // Destroyed after ~App has closed the channels (blocked senders wake) and
  // before the hub: it hangs up every shell and joins their reader threads.
  pty::PtyManager ptys_;
  // Likewise destroyed after the channels are closed: it ends every watch and joins its thread.
  watcher::WatchManager watches_;
  OvekState state_;
  lib::Context context_{state_, *this, &ptys_, &watches_};
  GObjectPtr<GtkApplication> application_;
  GObjectPtr<WebKitWebContext> web_context_;
  GObjectPtr<WebKitUserContentManager> content_;
  std::unique_ptr<WindowStateKeeper> window_state_;
  std::unique_ptr<StoreSet> stores_;
  // Outlives the facilities whose objects it names.
  ResourceTable resources_;
  // Read at start-up: an update replaces the file behind this path.
  const std::filesystem::path program_;
  std::filesystem::path relaunch_program_;
  std::unique_ptr<UpdaterFacility> updater_;
  std::optional<LoginItem> login_item_;
  std::unique_ptr<MenuFacility> menus_;
  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<MainWindow> window_;
  std::optional<std::string> build_error_;
  bool automated_ = false;
  bool awaiting_automation_window_ = false;
};

}  // namespace ovek::shell
