#include "shell/window_state.h"


#include <glib/gstdio.h>
#include <nlohmann/json.hpp>

namespace ovek::shell {
namespace {

using Json = nlohmann::ordered_json;

Json to_json(const WindowState& state) {
  Json json{{"width", state.width}, {"height", state.height}};
  if (state.x && state.y) {
    json["x"] = *state.x;
    json["y"] = *state.y;
  }
  json["maximized"] = state.maximized;
  json["visible"] = state.visible;
  json["decorated"] = state.decorated;
  json["fullscreen"] = state.fullscreen;
  return json;
}

std::optional<WindowState> from_json(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  WindowState state;
  state.width = json.value("width", 0);
  state.height = json.value("height", 0);
  if (json.contains("x") && json.contains("y") && json["x"].is_number_integer() && json["y"].is_number_integer()) {
    state.x = json["x"].get<int>();
    state.y = json["y"].get<int>();
  }
  state.maximized = json.value("maximized", false);
  state.visible = json.value("visible", true);
  state.decorated = json.value("decorated", true);
  state.fullscreen = json.value("fullscreen", false);
  return state;
}

}  // namespace

WindowStateKeeper::WindowStateKeeper(std::filesystem::path file, std::string label)
    : file_(std::move(file)), label_(std::move(label)) {}

std::optional<WindowState> WindowStateKeeper::load() const {
  gchar* text = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(file_.c_str(), &text, &length, nullptr)) return std::nullopt;
  const Json json = Json::parse(text, text + length, nullptr, false);
  g_free(text);
  if (!json.is_object() || !json.contains(label_)) return std::nullopt;
  return from_json(json[label_]);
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
  keeper->save();
  keeper->window_ = nullptr;
}

void WindowStateKeeper::save() {
  if (window_ == nullptr) return;
  remember_normal_geometry(window_);
  WindowState state = current_;
  state.visible = gtk_widget_get_visible(GTK_WIDGET(window_));
  state.decorated = gtk_window_get_decorated(window_);

  Json all = Json::object();
  gchar* text = nullptr;
  gsize length = 0;
  if (g_file_get_contents(file_.c_str(), &text, &length, nullptr)) {
    all = Json::parse(text, text + length, nullptr, false);
    g_free(text);
    if (!all.is_object()) all = Json::object();
  }
  all[label_] = to_json(state);
  const std::string output = all.dump(2);
  g_mkdir_with_parents(file_.parent_path().c_str(), 0700);
  // Written through a temporary file and one rename: never half a file.
  g_file_set_contents(file_.c_str(), output.data(), static_cast<gssize>(output.size()), nullptr);
}

}  // namespace ovek::shell
