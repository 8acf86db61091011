#include "shell/outside_address.h"

#include <glib.h>

#include <memory>
#include <string>

namespace ovek::shell {

bool is_outside_address(std::string_view address) {
  // An address as a page writes it has neither spaces nor control characters (a NUL would end it
  // early for the parser and the desktop alike).
  for (const char c : address) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
  }
  const std::string text(address);
  GError* error = nullptr;
  std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, &error),
                                                    g_uri_unref);
  if (!uri) {
    g_error_free(error);
    return false;
  }
  const std::string_view scheme = g_uri_get_scheme(uri.get());
  if (scheme == "mailto") return true;
  const char* host = g_uri_get_host(uri.get());
  return (scheme == "http" || scheme == "https") && host != nullptr && *host != '\0';
}

}  // namespace ovek::shell
