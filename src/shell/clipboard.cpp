/*
 * Registers the page's clipboard write, which checks its argument, hands the text to GTK and
 * answers null at once.
 */
#include "shell/clipboard.h"

#include <gtk/gtk.h>

namespace ovek::shell {

void add_clipboard_operations(FacilityTable& table) {
  table.emplace("plugin:clipboard|write_text", answer_now([](const lib::Json& args) -> lib::Answer {
                  const auto text = args.find("text");
                  if (text == args.end() || !text->is_string()) return lib::Rejection{"write_text needs a text"};
                  const auto& value = text->get_ref<const std::string&>();
                  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
                  // GTK copies the text, so the reference into `args` need not outlive this call;
                  // the length counts bytes, not characters.
                  gtk_clipboard_set_text(clipboard, value.data(), static_cast<gint>(value.size()));
                  // Keeps the text available after we quit, where a manager exists.
                  gtk_clipboard_store(clipboard);
                  return lib::Json(nullptr);
                }));
}

}  // namespace ovek::shell
