/*
 * Builds sort keys by lowering names, with a byte loop for pure ASCII and GLib for the rest.
 */
#include "util/sort_key.h"

#include <glib.h>

namespace ovek::util {

std::string unicode_lower(std::string_view text) {
  bool ascii = true;
  for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    std::string lowered(text);
    for (char& c : lowered) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
  }
  gchar* lowered = g_utf8_strdown(text.data(), static_cast<gssize>(text.size()));
  std::string result(lowered);
  g_free(lowered);
  return result;
}

// Members are initialised in declaration order, `lowered` first, so text_name is read before it is
// moved.
NameSortKey::NameSortKey(std::string text_name) : lowered(unicode_lower(text_name)), name(std::move(text_name)) {}

}  // namespace ovek::util
