#pragma once

#include <string>
#include <string_view>

namespace ovek::util {

// Orders names as the tree and the search list them: full Unicode lower
// case compared as UTF-8 bytes, ties broken by the names themselves.
struct NameSortKey {
  std::string lowered;
  std::string name;

  explicit NameSortKey(std::string text_name);
  friend bool operator<(const NameSortKey& a, const NameSortKey& b) {
    if (a.lowered != b.lowered) return a.lowered < b.lowered;
    return a.name < b.name;
  }
};

// `text` (valid UTF-8) in lower case by the full Unicode rules.
std::string unicode_lower(std::string_view text);

}  // namespace ovek::util
