/*
 * Prints an HTML text through a hidden WebKit view. A request is checked, then becomes a
 * heap-allocated PrintJob whose view loads the text; the end of the load opens the print dialog,
 * and the print operation's signals bring the outcome back. From the load onward the job is
 * reached through the raw pointer given to the signal handlers, so it must stay alive until one of
 * them calls finish, which answers the request and schedules the deletion.
 */
#include "shell/printing.h"

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <utility>

#include "shell/gobject_ptr.h"
#include "shell/gpu.h"

namespace ovek::shell {
namespace {

constexpr char kBlankPage[] = "about:blank";

// One document on its way to the printer; it owns its hidden view and ends itself once answered.
struct PrintJob {
  std::function<GtkWindow*()> window;
  std::filesystem::path settings_file;
  std::string title;
  Responder respond;
  GObjectPtr<WebKitWebContext> context;
  GtkWidget* holder = nullptr;
  WebKitWebView* view = nullptr;
  GObjectPtr<WebKitPrintOperation> operation;

  // The body runs before the members are released, so the holder and the view inside it are
  // destroyed while the print operation and the web context still exist.
  ~PrintJob() {
    if (holder != nullptr) gtk_widget_destroy(holder);
  }

  // Answers and lets the job go on the next turn of the loop, outside the signal that ended it.
  void finish(lib::Answer answer) {
    // WebKit emits "finished" after "failed" as well, so finish can be called twice for one job.
    // The emptied responder marks the job as answered, and the second call neither answers again
    // nor schedules a second delete.
    if (!respond) return;
    // The member is cleared before the call, so a finish reached from inside the responder returns
    // at once.
    std::exchange(respond, nullptr)(std::move(answer));
    g_idle_add(
        [](gpointer job) {
          delete static_cast<PrintJob*>(job);
          return G_SOURCE_REMOVE;
        },
        this);
  }
};

// The document may not leave the page it was given as: no link, form or redirect is followed.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  // load_html with this base arrives here as a navigation to about:blank and has to be let
  // through, or nothing would load. Another address, or a null one, which g_strcmp0 accepts, is
  // ignored.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (g_strcmp0(uri, kBlankPage) == 0) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Other decisions, such as those about responses, are left to WebKit's default handling.
  return FALSE;
}

// The caller owns the result. A missing or unreadable file, as on the first print, gives empty
// settings, never null.
GtkPrintSettings* saved_settings(const std::filesystem::path& file) {
  GtkPrintSettings* settings = gtk_print_settings_new_from_file(file.c_str(), nullptr);
  return settings != nullptr ? settings : gtk_print_settings_new();
}

void on_print_finished(WebKitPrintOperation*, gpointer data) { static_cast<PrintJob*>(data)->finish(lib::Json(nullptr)); }

void on_print_failed(WebKitPrintOperation*, GError* error, gpointer data) {
  static_cast<PrintJob*>(data)->finish(lib::Rejection{error->message});
}

// Runs once the document is loaded. Choosing to print only starts the operation here; the answer
// comes later from "finished" or "failed", while cancelling answers null directly.
void print_loaded(PrintJob& job) {
  job.operation.reset(webkit_print_operation_new(job.view));
  GObjectPtr<GtkPrintSettings> settings(saved_settings(job.settings_file));
  // Set after the file is read, because the saved settings can carry the name of the previous
  // document. It is the name proposed when printing to a file.
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_BASENAME, job.title.c_str());
  webkit_print_operation_set_print_settings(job.operation.get(), settings.get());
  g_signal_connect(job.operation.get(), "finished", G_CALLBACK(on_print_finished), &job);
  g_signal_connect(job.operation.get(), "failed", G_CALLBACK(on_print_failed), &job);
  if (webkit_print_operation_run_dialog(job.operation.get(), job.window()) == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL) {
    // The deletion waits for the loop, so `job` is still valid while this function returns.
    job.finish(lib::Json(nullptr));
    return;
  }
  GtkPrintSettings* chosen = webkit_print_operation_get_print_settings(job.operation.get());
  // Failing to create the folder or write the file is ignored: the choices are then not
  // remembered, but the printing goes on.
  std::error_code ignored;
  std::filesystem::create_directories(job.settings_file.parent_path(), ignored);
  gtk_print_settings_to_file(chosen, job.settings_file.c_str(), nullptr);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* job = static_cast<PrintJob*>(data);
  // A job gets one operation; a later finished load finds it set and opens no second dialog.
  if (event == WEBKIT_LOAD_FINISHED && !job->operation) print_loaded(*job);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
  static_cast<PrintJob*>(data)->finish(lib::Rejection{std::string("the document could not be laid out: ") + error->message});
  return TRUE;
}

void start_print(std::function<GtkWindow*()> window, std::filesystem::path settings_file, std::string title,
                 const std::string& html, Responder respond) {
  auto* job = new PrintJob;
  job->window = std::move(window);
  job->settings_file = std::move(settings_file);
  job->title = std::move(title);
  job->respond = std::move(respond);
  // A context of its own: none of the app's pages, storage or page extension is reachable from it.
  job->context.reset(webkit_web_context_new_ephemeral());
  job->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", job->context.get(), nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(job->view);
  // The first setting stops scripts from running, the second drops script markup while the text is
  // parsed.
  webkit_settings_set_enable_javascript(settings, FALSE);
  webkit_settings_set_enable_javascript_markup(settings, FALSE);
  if (!has_render_node()) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  g_signal_connect(job->view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(job->view, "load-changed", G_CALLBACK(on_load_changed), job);
  g_signal_connect(job->view, "load-failed", G_CALLBACK(on_load_failed), job);
  // Laid out at a page's width without ever being shown.
  job->holder = gtk_offscreen_window_new();
  gtk_window_set_default_size(GTK_WINDOW(job->holder), 800, 1100);
  gtk_container_add(GTK_CONTAINER(job->holder), GTK_WIDGET(job->view));
  gtk_widget_show_all(job->holder);
  // Comes last, once the handlers and the layout size are in place. The call returns before the
  // document is loaded, and on_load_changed continues from there.
  webkit_web_view_load_html(job->view, html.c_str(), kBlankPage);
}

}  // namespace

void add_print_operations(FacilityTable& table, std::function<GtkWindow*()> window, std::filesystem::path settings_file) {
  // The captures stay in the table for later requests and are copied into each job.
  table.emplace("plugin:print|print_html", [window = std::move(window), settings_file = std::move(settings_file)](
                                               const lib::Json& args, Responder respond) {
    const auto html = args.find("html");
    const auto title = args.find("title");
    if (html == args.end() || !html->is_string()) return respond(lib::Rejection{"print_html needs the html"});
    if (title == args.end() || !title->is_string()) return respond(lib::Rejection{"print_html needs a title"});
    // The title is copied because the job needs it after this call; the HTML is only borrowed from
    // `args`, since it is handed to WebKit before start_print returns.
    start_print(window, settings_file, title->get<std::string>(), html->get_ref<const std::string&>(), std::move(respond));
  });
}

}  // namespace ovek::shell
