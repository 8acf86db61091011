/*
 * Registers the operation that opens an address outside the window: it checks the argument,
 * filters it through `is_outside_address`, and only then calls GTK, answering null on success or a
 * rejection with the reason.
 */
#include "shell/opener.h"

#include <string>
#include <utility>

#include "shell/outside_address.h"

namespace ovek::shell {

void add_opener_operations(FacilityTable& table, std::function<GtkWindow*()> window) {
  table.emplace("plugin:opener|open_url", answer_now([window = std::move(window)](const lib::Json& args) -> lib::Answer {
                  const auto url = args.find("url");
                  if (url == args.end() || !url->is_string()) return lib::Rejection{"open_url needs a url"};
                  const auto& address = url->get_ref<const std::string&>();
                  if (!is_outside_address(address)) return lib::Rejection{"only web and mail addresses are opened"};
                  GError* error = nullptr;
                  // `window` is called on each request, so the parent is the one current at that
                  // moment.
                  if (!gtk_show_uri_on_window(window(), address.c_str(), GDK_CURRENT_TIME, &error)) {
                    // Built before `g_error_free`, which also releases the message.
                    lib::Rejection rejection{error->message};
                    g_error_free(error);
                    return rejection;
                  }
                  return lib::Json(nullptr);
                }));
}

}  // namespace ovek::shell
