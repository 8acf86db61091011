#pragma once

#include <filesystem>
#include <string>

#include <gtk/gtk.h>

#include "shell/window_state_file.h"

namespace ovek::shell {

// Keeps the main window's size, position, maximized, decorations and
// full-screen flags in one JSON file across runs.
class WindowStateKeeper {
 public:
  WindowStateKeeper(std::filesystem::path file, std::string label);

  // Applies the saved state (if any) to a window that is not shown yet.
  void restore(GtkWindow* window) const;
  // Follows the window's changes; the state is written by save().
  void track(GtkWindow* window);
  void save();

  const std::filesystem::path& file() const { return file_; }

 private:
  static gboolean on_configure(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self);
  static void on_destroy(GtkWidget* widget, gpointer self);

  std::optional<WindowState> load() const;
  void remember_normal_geometry(GtkWindow* window);

  std::filesystem::path file_;
  std::string label_;
  GtkWindow* window_ = nullptr;
  WindowState current_;
};

}  // namespace ovek::shell
