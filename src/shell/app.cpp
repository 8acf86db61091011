/*
 * Runs the desktop application: one GTK main loop, one WebKit context and a main window made on
 * demand. run finds the interface bundle and enters the loop; GApplication then emits "startup",
 * where build makes the shared services, before "activate" or "open" asks for the window. Calls
 * from the page reach the operations collected by facilities through the bridge, and events go
 * back to it through emit. A failed build leaves build_error_ set, which the later handlers check
 * and run turns into exit status 1.
 */
#include "shell/app.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include <glib-unix.h>

#include "lib/run_events.h"
#include "shell/clipboard.h"
#include "shell/dialog.h"
#include "shell/drop_target.h"
#include "shell/ipc_script.h"
#include "shell/opener.h"
#include "shell/printing.h"
#include "shell/process.h"
#include "updater/relaunch.h"
#include "updater/semver.h"

namespace ovek::shell {
namespace {

constexpr double kMemoryPollSeconds = 300;

std::filesystem::path user_folder(const char* base, const std::string& name) {
  return std::filesystem::path(base) / name;
}

// Empty when the program's own path cannot be read.
std::filesystem::path beside_program(const char* name) {
  std::error_code error;
  // The link names the running binary whatever the current folder or argv[0] is. A replaced binary
  // reads as "ovek (deleted)", but parent_path drops that last part.
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : executable.parent_path() / name;
}

// The interface bundle sits beside the program; only a development build falls
// back to the interface's build output in the source tree.
Result<std::filesystem::path> find_bundle() {
  std::error_code error;
  const auto beside = beside_program("browser");
  // Looks for index.html itself, so an empty or half-copied folder does not count as a bundle.
  // With `error` passed, a failed lookup answers false instead of throwing.
  if (!beside.empty() && std::filesystem::is_regular_file(beside / "index.html", error)) return beside;
#ifdef OVEK_DEV_BUNDLE_DIR
  const std::filesystem::path development = OVEK_DEV_BUNDLE_DIR;
  if (std::filesystem::is_regular_file(development / "index.html", error)) return development;
  return std::unexpected("the interface bundle was not found (build it with 'make build')");
#else
  return std::unexpected("the interface bundle " + (beside / "index.html").string() +
                         " is missing; install Ovek again");
#endif
}

// The web view process's helper module sits beside the program too (a development build's in its
// build folder). Without it the window works, only without what the helper does for the page.
std::optional<std::filesystem::path> find_web_extensions() {
  std::error_code error;
  const auto beside = beside_program("web-extensions");
  if (!beside.empty() && std::filesystem::is_directory(beside, error)) return beside;
#ifdef OVEK_DEV_WEB_EXTENSION_DIR
  const std::filesystem::path development = OVEK_DEV_WEB_EXTENSION_DIR;
  if (std::filesystem::is_directory(development, error)) return development;
#endif
  return std::nullopt;
}

// Automation is possible only in builds made for development and tests, and
// only when WebKit's own driver started us.
bool automation_requested() {
#ifdef OVEK_ALLOW_AUTOMATION
  return std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
#else
  return false;
#endif
}

}  // namespace

// The program's path is settled once here; the updater and a requested relaunch both use this
// value.
App::App(lib::AppConfig config) : config_(std::move(config)), program_(updater::running_program()) {}

// The window goes before the bridge, which was given its web view. The view's "destroy" handler
// points at channels_, a member that is still alive here, so close_all may run a second time.
App::~App() {
  channels_.close_all();
  window_.reset();
  bridge_.reset();
}

int App::run(int argc, char** argv) {
  // Checked before GTK starts, so a broken installation says so even without a display.
  auto bundle = find_bundle();
  if (!bundle) {
    std::fprintf(stderr, "ovek: the application could not start: %s\n", bundle.error().c_str());
    return 1;
  }
  bundle_ = std::move(*bundle);
  // With this flag, files and links on the command line arrive as "open" rather than "activate".
  application_.reset(gtk_application_new(config_.identifier.c_str(), G_APPLICATION_HANDLES_OPEN));
  g_set_application_name(config_.product_name.c_str());
  g_signal_connect(application_.get(), "startup", G_CALLBACK(on_startup), this);
  g_signal_connect(application_.get(), "activate", G_CALLBACK(on_activate), this);
  g_signal_connect(application_.get(), "shutdown", G_CALLBACK(on_shutdown), this);
  g_signal_connect(application_.get(), "open", G_CALLBACK(on_open), this);
  // A polite stop from the session (logout, kill) ends like Quit.
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    // GLib calls this from the main loop and not inside the signal handler, so it may save files
    // and allocate. G_SOURCE_CONTINUE keeps the source for further signals.
    g_unix_signal_add(
        signal_number,
        [](gpointer self) -> gboolean {
          static_cast<App*>(self)->request_quit();
          return G_SOURCE_CONTINUE;
        },
        this);
  }
  const int status = g_application_run(G_APPLICATION(application_.get()), argc, argv);
  // Quitting from fail_build does not by itself give a failing status, so the stored error decides
  // it.
  if (build_error_) {
    std::fprintf(stderr, "ovek: the application could not start: %s\n", build_error_->c_str());
    return 1;
  }
  return status;
}

// Quitting only asks the loop to end, and "activate" or "open" may still be delivered after it.
// Their handlers therefore check build_error_, and build must return right after calling this.
void App::fail_build(std::string error) {
  build_error_ = std::move(error);
  g_application_quit(G_APPLICATION(application_.get()));
}

void App::on_startup(GApplication*, gpointer self) { static_cast<App*>(self)->build(); }

// The order matters: facilities() uses stores_, menus_, updater_ and login_item_, and the window
// takes *window_state_, so all of these must exist before the bridge and the window are made.
void App::build() {
  automated_ = automation_requested();
  const auto config_folder = user_folder(g_get_user_config_dir(), config_.data_folder_name);
  config_folder_ = config_folder;
  const auto data_folder = user_folder(g_get_user_data_dir(), config_.data_folder_name);

  stores_ = std::make_unique<StoreSet>(config_folder);
  updater_ = std::make_unique<UpdaterFacility>(
      updater::UpdaterConfig{.endpoint = config_.updater.endpoint,
                             .public_key = config_.updater.public_key,
                             .current_version = config_.version,
                             .target = std::string("linux-") + OVEK_TARGET_ARCH,
                             .http = {.ca_file = config_.updater.ca_file,
                                      .user_agent = config_.product_name + "/" + config_.version}},
      program_, *this, resources_);
  // A lookup rather than a pointer, because main_window() may replace a destroyed window with a
  // new one.
  menus_ = std::make_unique<MenuFacility>(
      [this]() -> MainWindow* { return window_ && window_->alive() ? window_.get() : nullptr; }, config_.product_name,
      config_.version, resources_);
  window_state_ = std::make_unique<WindowStateKeeper>(config_folder / ".window-state.json", config_.main_window.label);

  // Under automation the website data lives in memory, so a test run neither sees nor changes the
  // user's stored data.
  WebKitWebsiteDataManager* data_manager =
      automated_ ? webkit_website_data_manager_new_ephemeral()
                 : webkit_website_data_manager_new("base-data-directory", (data_folder / "webview").c_str(),
                                                   "base-cache-directory", (data_folder / "cache").c_str(), nullptr);
  // The page's memory is measured by reading the whole of /proc/self/smaps, tens of milliseconds of
  // processor time each time: every few minutes is enough to notice it growing past its limits, and
  // an idle window stays idle.
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(memory, kMemoryPollSeconds);
  // Both properties can be set only while the context is constructed, hence g_object_new. The
  // context keeps its own copy of the settings and its own reference to the manager, so both are
  // released below.
  web_context_.reset(WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager,
                                                     "memory-pressure-settings", memory, nullptr)));
  webkit_memory_pressure_settings_free(memory);
  // Has to be set before the context starts a web process, which loads the modules as it starts.
  if (const auto extensions = find_web_extensions()) {
    webkit_web_context_set_web_extensions_directory(web_context_.get(), extensions->c_str());
  }
  g_object_unref(data_manager);

  content_.reset(webkit_user_content_manager_new());
  // The script goes only into top-level pages of this origin, and at document start, so it is in
  // place before the page's own scripts run. The null ends the list.
  const char* allowed[] = {"ovek-app://localhost/*", nullptr};
  WebKitUserScript* script = webkit_user_script_new(std::string(ipc_script()).c_str(),
                                                    WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
  webkit_user_content_manager_add_script(content_.get(), script);
  webkit_user_script_unref(script);

  if (automated_) {
    // No window exists until the driver asks for one; keep running till then.
    g_application_hold(G_APPLICATION(application_.get()));
    // Records that the hold above still awaits its release; on_create_web_view clears it, so a
    // second request for a window does not release twice.
    awaiting_automation_window_ = true;
    webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
    g_signal_connect(web_context_.get(), "automation-started", G_CALLBACK(on_automation_started), this);
  }

  // Setup step: the login item must be usable, or start-up stops here.
  auto login_item = LoginItem::register_service(config_.identifier);
  // Stopping here leaves bridge_ null, and main_window() must not be called in that state.
  if (!login_item) {
    fail_build("the login item could not be registered: " + login_item.error());
    return;
  }
  login_item_ = std::move(*login_item);

  // Made last because facilities() reads the members set above, and installed before the first
  // window is created from this context.
  bridge_ = std::make_unique<Bridge>(bundle_, context_, facilities());
  bridge_->install(web_context_.get());
  // Under automation the driver asks for the window when its session starts.
  if (!automated_) main_window().show_and_focus();
}

// Makes the window on first use and again after it was destroyed. Each new web view has to be
// given anew to the bridge, the channels and the drop handler, or they would keep pointing at the
// old one. Needs a completed build.
MainWindow& App::main_window() {
  if (!window_ || !window_->alive()) {
    window_ = std::make_unique<MainWindow>(application_.get(), config_.main_window, web_context_.get(),
                                           content_.get(), automated_, *window_state_);
    bridge_->set_main_view(window_->web_view());
    channels_.set_view(window_->web_view());
    accept_file_drops(GTK_WIDGET(window_->web_view()),
                      [this](const std::vector<std::string>& urls) { lib::handle_open_request(context_, urls); });
    // Once the view is gone nobody receives channel messages, so the channels close with it. The
    // unary plus turns the lambda into a plain function pointer, which G_CALLBACK can cast.
    g_signal_connect(window_->web_view(), "destroy",
                     G_CALLBACK(+[](GtkWidget*, gpointer hub) { static_cast<ChannelHub*>(hub)->close_all(); }),
                     &channels_);
  }
  return *window_;
}

void App::on_activate(GApplication*, gpointer self) {
  auto* app = static_cast<App*>(self);
  if (app->build_error_ || app->automated_) return;
  app->main_window().show_and_focus();
}

void App::on_shutdown(GApplication*, gpointer self) {
  auto* app = static_cast<App*>(self);
  // build makes the stores first, so they are saved even when start-up stopped at the login item.
  if (app->stores_) app->stores_->save_all();
}

void App::on_open(GApplication*, GFile** files, gint count, gchar*, gpointer self) {
  auto* app = static_cast<App*>(self);
  if (app->build_error_) return;
  std::vector<std::string> urls;
  // The files belong to GApplication, but each URI is a new string that must be freed after it is
  // copied.
  for (gint i = 0; i < count; ++i) {
    gchar* uri = g_file_get_uri(files[i]);
    urls.emplace_back(uri);
    g_free(uri);
  }
  lib::handle_open_request(app->context_, urls);
  if (!app->automated_) app->main_window().show_and_focus();
}

void App::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Ovek");
  const auto version = updater::parse_semantic_version(static_cast<App*>(self)->config_.version);
  // Version "1.4.2" is passed on as 1, 4 and 2; a version that does not parse is left unset.
  if (version) {
    webkit_application_info_set_version(info, static_cast<guint64>(version->major), static_cast<guint64>(version->minor),
                                        static_cast<guint64>(version->patch));
  }
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), self);
}

WebKitWebView* App::on_create_web_view(WebKitAutomationSession*, gpointer self) {
  auto* app = static_cast<App*>(self);
  auto& window = app->main_window();
  window.show_and_focus();
  // Released only now that the window exists: without a window or a hold, the application would
  // end.
  if (app->awaiting_automation_window_) {
    app->awaiting_automation_window_ = false;
    g_application_release(G_APPLICATION(app->application_.get()));
  }
  return window.web_view();
}

// Can be called from another thread: the work runs on the main context, at once when the caller
// already owns it and otherwise on a later loop turn.
void App::request_quit() {
  g_main_context_invoke(
      nullptr,
      [](gpointer self) {
        auto* app = static_cast<App*>(self);
        // The window's state is kept as it was when the user quit.
        if (app->window_state_) app->window_state_->save();
        g_application_quit(G_APPLICATION(app->application_.get()));
        return G_SOURCE_REMOVE;
      },
      this);
}

// Delivers an event to the page from whichever thread calls it. The event and payload are copied
// because delivery may come after the caller has returned, and the destroy function frees them
// even if the callback never runs. Without a window at delivery time the event is dropped.
void App::emit(std::string_view event, const lib::Json& payload) {
  struct Emission {
    App* app;
    std::string event;
    lib::Json payload;
  };
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) {
        auto* emission = static_cast<Emission*>(data);
        if (emission->app->window_) emission->app->window_->emit(emission->event, emission->payload);
        return G_SOURCE_REMOVE;
      },
      new Emission{this, std::string(event), payload}, [](gpointer data) { delete static_cast<Emission*>(data); });
}

std::shared_ptr<lib::Channel> App::open_channel(lib::ChannelId id) { return channels_.open(id); }

// Called once from build, before a window exists. The operations therefore look window_ up at each
// call instead of capturing it, and they capture `this`, so the App must outlive the bridge.
FacilityTable App::facilities() {
  FacilityTable table;
  table.emplace("plugin:window|destroy", answer_now([this](const lib::Json&) -> lib::Answer {
    // The call is answered first; the window goes on the next loop turn.
    g_idle_add(
        [](gpointer self) {
          auto* app = static_cast<App*>(self);
          if (app->window_) app->window_->destroy();
          return G_SOURCE_REMOVE;
        },
        this);
    return lib::Json(nullptr);
  }));
  table.emplace("plugin:window|set_title", answer_now([this](const lib::Json& args) -> lib::Answer {
    const auto title = args.find("title");
    if (title == args.end() || !title->is_string()) return lib::Rejection{"`title` must be a text"};
    // Without a window a valid title is still answered with success.
    if (window_) window_->set_title(title->get<std::string>());
    return lib::Json(nullptr);
  }));
  // Not wrapped in answer_now: the responder is moved into the window's call, which answers in its
  // own time. Each branch gives the responder away or uses it once.
  table.emplace("plugin:window|release_memory", [this](const lib::Json&, Responder respond) {
    if (window_) {
      window_->release_page_memory(std::move(respond));
    } else {
      respond(lib::Rejection{"the main window is gone"});
    }
  });
  add_login_item_operations(table, *login_item_);
  add_dialog_operations(table, [this]() -> GtkWindow* { return window_ ? window_->gtk_window() : nullptr; });
  add_clipboard_operations(table);
  add_opener_operations(table, [this]() -> GtkWindow* { return window_ ? window_->gtk_window() : nullptr; });
  add_print_operations(
      table, [this]() -> GtkWindow* { return window_ ? window_->gtk_window() : nullptr; },
      config_folder_ / ".print-settings.ini");
  stores_->add_operations(table);
  resources_.add_operations(table);
  menus_->add_operations(table, automated_);
  updater_->add_operations(table);
  add_process_operations(table, [this] {
    // Set before the quit is requested, because request_quit can act immediately on the main
    // thread.
    relaunch_program_ = program_;
    request_quit();
  });
  return table;
}

}  // namespace ovek::shell
