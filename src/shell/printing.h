#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>

#include "shell/facility.h"

namespace ovek::shell {

// print_html: prints a document given as one self-contained HTML text. It is shown in a web view
// of its own, never on screen, that runs no script and loads nothing from outside, and printed
// through the desktop's print dialog over the main window. The dialog's choices (the printer, or
// the file to print to) are kept in `settings_file` for next time. Answers once the document is
// printed, or at once when the dialog is cancelled.
void add_print_operations(FacilityTable& table, std::function<GtkWindow*()> window, std::filesystem::path settings_file);

}  // namespace ovek::shell
