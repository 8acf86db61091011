#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "shell/facility.h"

namespace ovek::shell {

// open_url: hands a web or mail address to the user's default browser or mail
// program, never to the window; every other scheme is refused.
void add_opener_operations(FacilityTable& table, std::function<GtkWindow*()> window);

}  // namespace ovek::shell
