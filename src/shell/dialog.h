#pragma once

#include <functional>

#include <gtk/gtk.h>

#include "shell/facility.h"

namespace ovek::shell {

// open (a file or a folder) and save: the system's file chooser, modal to
// the main window; each answers the chosen path, or null when cancelled.
void add_dialog_operations(FacilityTable& table, std::function<GtkWindow*()> parent);

}  // namespace ovek::shell
