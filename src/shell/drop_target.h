#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

namespace ovek::shell {

// Makes `view` take drags of files from other programs (a `text/uri-list`)
// and hand their addresses to `on_drop`, once per drop. Drags that start in
// the view itself, and drags of anything else, stay the view's own.
void accept_file_drops(GtkWidget* view, std::function<void(std::vector<std::string>)> on_drop);

}  // namespace ovek::shell
