/*
 * Builds the main window around one web view and carries events, menu bars and close requests
 * between the desktop and the page. Calls to the page are asynchronous: results return in static
 * callbacks that get the MainWindow as a raw pointer, so the object must stay at its address while
 * they are pending. Closing is a negotiation in which on_delete asks the page, and on_close_answer
 * or a timeout decides. When GTK destroys the window, on_destroy clears the widget pointers, and
 * the other methods check alive() before using them.
 */
#include "shell/window.h"

#include <memory>

#include "shell/gpu.h"
#include "shell/ipc_script.h"

namespace ovek::shell {
namespace {

// A page that does not even take a close request within this time is hung.
constexpr guint kCloseAcknowledgementMs = 3000;

// The message the web view process's helper module answers (src/web_process/page_extension.cpp).
constexpr const char* kReleaseMemory = "release-memory";

using Done = std::function<void(lib::Answer)>;

bool is_app_uri(std::string_view uri) {
  return uri.starts_with("ovek-app://localhost/") || uri == "about:blank" ||
         uri.starts_with("blob:ovek-app://localhost/");
}

}  // namespace

MainWindow::MainWindow(GtkApplication* application, const lib::WindowConfig& config, WebKitWebContext* web_context,
                       WebKitUserContentManager* content, bool automated, WindowStateKeeper& keeper)
    : entry_uri_("ovek-app://localhost/" + config.entry) {
  window_ = gtk_application_window_new(application);
  gtk_window_set_title(GTK_WINDOW(window_), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), config.width, config.height);
  gtk_window_set_icon_name(GTK_WINDOW(window_), "app.ovek.Ovek");
  gtk_widget_set_name(window_, config.label.c_str());
  // Restoring comes after the default size, which could otherwise override a restored one, and
  // before tracking begins.
  keeper.restore(GTK_WINDOW(window_));
  keeper.track(GTK_WINDOW(window_));

  // The context, the content manager and the automation flag can only be given at construction,
  // hence g_object_new with properties.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                       content, "is-controlled-by-automation", automated, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, automated);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, automated);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Without a GPU the web view would composite with software GL, which on every frame costs far more
  // processor time than painting without compositing.
  if (!has_render_node()) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  layout_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // Packed from the end and expanding, so a menu bar added later from the start sits above the
  // view.
  gtk_box_pack_end(GTK_BOX(layout_), GTK_WIDGET(view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), layout_);

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);

  // Loaded last, so the policy handler already sees the first navigation.
  webkit_web_view_load_uri(view_, entry_uri_.c_str());
}

void MainWindow::show_and_focus() {
  if (!alive()) return;
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

// Null takes the bar away. Passing the present bar again changes nothing.
void MainWindow::set_menu_bar(GtkWidget* bar) {
  if (!alive() || bar == menu_bar_) return;
  // Only a child of the layout can be removed from it. Removal drops the layout's reference, which
  // frees the bar if nobody else holds one.
  if (menu_bar_ != nullptr && gtk_widget_get_parent(menu_bar_) == layout_) {
    gtk_container_remove(GTK_CONTAINER(layout_), menu_bar_);
  }
  menu_bar_ = bar;
  if (bar == nullptr) return;
  gtk_box_pack_start(GTK_BOX(layout_), bar, FALSE, FALSE, 0);
  gtk_widget_show_all(bar);
}

void MainWindow::set_title(const std::string& title) {
  if (alive()) gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
}

void MainWindow::emit(std::string_view event, const lib::Json& payload) {
  if (!alive()) return;
  // Both parts are written as JSON so that quotes and control characters cannot break the script:
  // event `menu` with {"id":1} ends in emit("menu", {"id":1}). Until the page has its shell
  // object, the && makes the event a no-op. Invalid UTF-8 in the payload is replaced.
  const std::string script = "window.__OVEK_SHELL__ && window.__OVEK_SHELL__.emit(" + lib::Json(event).dump() + ", " +
                             payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void MainWindow::destroy() {
  if (alive()) gtk_widget_destroy(window_);
}

void MainWindow::release_page_memory(Done done) {
  if (!alive()) {
    done(lib::Rejection{"the main window is gone"});
    return;
  }
  // The callback moves to the heap to outlive this call; on_release_answer takes it back and frees
  // it on both of its paths.
  webkit_web_view_send_message_to_page(view_, webkit_user_message_new(kReleaseMemory, nullptr), nullptr,
                                       on_release_answer, new Done(std::move(done)));
}

void MainWindow::on_release_answer(GObject* view, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<Done> done(static_cast<Done*>(data));
  GError* failure = nullptr;
  WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, &failure);
  // Any reply counts as success, whatever it contains.
  if (reply != nullptr) {
    g_object_unref(reply);
    (*done)(lib::Json(nullptr));
    return;
  }
  const std::string reason = failure != nullptr ? failure->message : "no answer";
  if (failure != nullptr) g_error_free(failure);
  (*done)(lib::Rejection{"the page's memory could not be released: " + reason});
}

// Returning TRUE keeps GTK from destroying the window itself. The nonzero timer id also serves as
// the mark that a close request is waiting for the page.
gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  // A second request while the page has not taken the first does nothing.
  if (window->acknowledgement_timeout_ != 0) return TRUE;
  window->acknowledgement_timeout_ = g_timeout_add(kCloseAcknowledgementMs, on_unacknowledged, self);
  // A page without the shell object yields false, which closes the window without waiting for the
  // timeout.
  const std::string script = "window.__OVEK_SHELL__ ? window.__OVEK_SHELL__.closeRequested() : false";
  webkit_web_view_evaluate_javascript(window->view_, script.c_str(), -1, nullptr, nullptr, nullptr, on_close_answer,
                                      self);
  return TRUE;
}

// True means the page took the request over and the window stays open. False, another type or a
// script error closes it.
void MainWindow::on_close_answer(GObject* view, GAsyncResult* result, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  GError* failure = nullptr;
  // Finished before the window is checked, because the result and the error have to be collected
  // and freed even if it is gone.
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &failure);
  const bool taken = value != nullptr && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
  if (value != nullptr) g_object_unref(value);
  if (failure != nullptr) g_error_free(failure);
  // With the id at zero the wait has already ended, and a late answer must not act on the window.
  if (!window->alive() || window->acknowledgement_timeout_ == 0) return;
  window->stop_waiting_for_acknowledgement();
  // Nobody on the page guards the close: it proceeds at once.
  if (!taken) window->destroy();
}

gboolean MainWindow::on_unacknowledged(gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  // Cleared before destroy, because on_destroy stops a waiting timer and would otherwise remove
  // the source now running.
  window->acknowledgement_timeout_ = 0;
  window->destroy();
  return G_SOURCE_REMOVE;
}

void MainWindow::stop_waiting_for_acknowledgement() {
  if (acknowledgement_timeout_ != 0) g_source_remove(acknowledgement_timeout_);
  acknowledgement_timeout_ = 0;
}

gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer) {
  // No new window is opened for the page, whatever the address.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri == nullptr || !is_app_uri(uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  // The app's own addresses and other kinds of decision get WebKit's default handling.
  return FALSE;
}

// The page closing itself, as with window.close(), skips the question: destroying the window
// raises no delete-event.
void MainWindow::on_view_close(WebKitWebView*, gpointer self) { static_cast<MainWindow*>(self)->destroy(); }

void MainWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  // A timer left running would later act on a window that no longer exists.
  window->stop_waiting_for_acknowledgement();
  window->window_ = nullptr;
  window->layout_ = nullptr;
  window->menu_bar_ = nullptr;
  window->view_ = nullptr;
}

}  // namespace ovek::shell
