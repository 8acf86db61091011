#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace ovek {

// Build output and version-control folders: the tree and the search never
// enter a folder of exactly one of these names, at any depth.
inline constexpr std::array<std::string_view, 4> kSkippedFolders = {"dist", ".git", "target", "node_modules"};

inline bool is_skipped_folder(std::string_view name) {
  return std::find(kSkippedFolders.begin(), kSkippedFolders.end(), name) != kSkippedFolders.end();
}

}  // namespace ovek
