/*
 * Carries one GTK window's geometry and flags from run to run. restore() applies the saved entry
 * to a window not yet shown, and track() then connects handlers that keep current_ up to date
 * while the window lives. Its destroy handler calls save(), which merges the state into the file's
 * present text. The handlers receive a raw pointer to the keeper, so the keeper must outlive the
 * window it tracks.
 */
#include "shell/window_state.h"

#include "shell/config_file.h"

namespace ovek::shell {

WindowStateKeeper::WindowStateKeeper(std::filesystem::path file, std::string label)
    : file_(std::move(file)), label_(std::move(label)) {}

std::optional<WindowState> WindowStateKeeper::load() const {
  const auto text = read_config_file(file_);
  if (!text) return std::nullopt;
  return read_window_state(*text, label_);
}

void WindowStateKeeper::restore(GtkWindow* window) const {
  const auto saved = load();
  if (!saved) return;
  if (saved->width > 0 && saved->height > 0) gtk_window_set_default_size(window, saved->width, saved->height);
  if (saved->x && saved->y) gtk_window_move(window, *saved->x, *saved->y);
  gtk_window_set_decorated(window, saved->decorated);
  if (saved->maximized) gtk_window_maximize(window);
  if (saved->fullscreen) gtk_window_fullscreen(window);
}

void WindowStateKeeper::track(GtkWindow* window) {
  window_ = window;
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);
}

gboolean WindowStateKeeper::on_configure(GtkWidget* widget, GdkEvent*, gpointer self) {
  static_cast<WindowStateKeeper*>(self)->remember_normal_geometry(GTK_WINDOW(widget));
  // FALSE lets GTK go on to the other handlers of this event.
  return FALSE;
}

gboolean WindowStateKeeper::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* keeper = static_cast<WindowStateKeeper*>(self);
  keeper->current_.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  keeper->current_.fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

// The normal size and place are what a later start restores beneath the
// maximized or full-screen flags, so only a normal window updates them.
void WindowStateKeeper::remember_normal_geometry(GtkWindow* window) {
  if (current_.maximized || current_.fullscreen || gtk_window_is_maximized(window)) return;
  gtk_window_get_size(window, &current_.width, &current_.height);
  int x = 0;
  int y = 0;
  gtk_window_get_position(window, &x, &y);
  current_.x = x;
  current_.y = y;
}

void WindowStateKeeper::on_destroy(GtkWidget*, gpointer self) {
  auto* keeper = static_cast<WindowStateKeeper*>(self);
  // save() needs window_ still set; clearing it afterwards turns any later save() into a no-op
  // instead of a use of the destroyed window.
  keeper->save();
  keeper->window_ = nullptr;
}

void WindowStateKeeper::save() {
  if (window_ == nullptr) return;
  // Takes the final size and place; a maximized or full-screen window keeps the normal ones
  // remembered earlier.
  remember_normal_geometry(window_);
  WindowState state = current_;
  // No handler follows visibility or decorations, so both are read from the window at this moment.
  state.visible = gtk_widget_get_visible(GTK_WIDGET(window_));
  state.decorated = gtk_window_get_decorated(window_);

  // Reading the file again just before writing keeps what was stored under other labels since the
  // start.
  const std::string output = write_window_state(read_config_file(file_).value_or(""), label_, state);
  if (auto written = write_private_file(file_, output); !written) {
    g_warning("ovek: saving the window state failed: %s", written.error().c_str());
  }
}

}  // namespace ovek::shell
