// The floor of the app's platform for the start-up benchmark: one GTK window, the app's default
// size, holding one WebKit web view that shows a text file's text in a <pre> (without a file, one
// line of text), and nothing else. It makes the app's GL choices, so that it is the floor of the
// platform as the app runs on it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/gpu.h"

namespace {

std::string escaped(std::string_view text) {
  std::string html;
  html.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    switch (c) {
      case '&': html += "&amp;"; break;
      case '<': html += "&lt;"; break;
      case '>': html += "&gt;"; break;
      default: html += c;
    }
  }
  return html;
}

}  // namespace

int main(int argc, char** argv) {
  const bool software_gl = !ovek::shell::has_render_node();
  if (software_gl) {
    ovek::shell::keep_gl_drivers_out();
    setenv("GDK_GL", "disable", 1);
  }
  gtk_init(&argc, &argv);
  if (argc > 2) {
    std::fprintf(stderr, "usage: %s [FILE]\n", argv[0]);
    return 2;
  }
  std::string text = "Open a folder or a file to begin.";
  if (argc == 2) {
    gchar* contents = nullptr;
    gsize length = 0;
    GError* error = nullptr;
    if (!g_file_get_contents(argv[1], &contents, &length, &error)) {
      std::fprintf(stderr, "bare_web_view: %s\n", error->message);
      g_error_free(error);
      return 1;
    }
    text.assign(contents, length);
    g_free(contents);
  }
  const std::string html = "<!doctype html><meta charset=\"utf-8\"><pre>" + escaped(text) + "</pre>";

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 760);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget* view = webkit_web_view_new();
  if (software_gl) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), html.c_str(), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
