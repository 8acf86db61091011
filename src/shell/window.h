#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "lib/answer.h"
#include "lib/config.h"
#include "shell/window_state.h"

namespace ovek::shell {

// The one window: a GTK window holding the web view that shows the interface.
class MainWindow {
 public:
  MainWindow(GtkApplication* application, const lib::WindowConfig& config, WebKitWebContext* web_context,
             WebKitUserContentManager* content, bool automated, WindowStateKeeper& keeper);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  WebKitWebView* web_view() const { return view_; }
  GtkWindow* gtk_window() const { return window_ ? GTK_WINDOW(window_) : nullptr; }
  bool alive() const { return window_ != nullptr; }

  void show_and_focus();
  // Shows `bar` above the web view in place of the previous one; null removes it.
  void set_menu_bar(GtkWidget* bar);
  void set_title(const std::string& title);
  void emit(std::string_view event, const lib::Json& payload);
  // Closes the window without asking the page.
  void destroy();
  // Asks the web view's process to collect the page's garbage now; the answer is a rejection when
  // that process cannot (its helper module is missing).
  void release_page_memory(std::function<void(lib::Answer)> done);

 private:
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void on_close_answer(GObject* view, GAsyncResult* result, gpointer self);
  static gboolean on_unacknowledged(gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_view_close(WebKitWebView* view, gpointer self);
  static void on_release_answer(GObject* view, GAsyncResult* result, gpointer done);
  static void on_destroy(GtkWidget* widget, gpointer self);

  void stop_waiting_for_acknowledgement();

  std::string entry_uri_;
  GtkWidget* window_ = nullptr;
  GtkWidget* layout_ = nullptr;
  GtkWidget* menu_bar_ = nullptr;
  WebKitWebView* view_ = nullptr;
  // Set while a close request waits for the page to take it.
  guint acknowledgement_timeout_ = 0;
};

}  // namespace ovek::shell
