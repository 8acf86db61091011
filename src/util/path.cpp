/*
 * Compares, splits and joins paths purely as text, without looking at the file system; only
 * home_folder asks the system, through the environment and the user database.
 */
#include "util/path.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace ovek::util {

bool path_is_within(std::string_view path, std::string_view root) {
  // The test below would look for a slash at index 1 and refuse /a under the root folder.
  if (root == "/") return path.starts_with('/');
  if (!path.starts_with(root)) return false;
  return path.size() == root.size() || path[root.size()] == '/';
}

std::string rebase_path(std::string_view path, std::string_view from, std::string_view to) {
  std::string rebased(to);
  std::string_view rest = path.substr(from.size());
  // With "/" as prefix the rest of /a is "a", without a slash of its own, so moving it to /b needs
  // one for /b/a.
  if (from == "/" && !rest.empty()) rebased += '/';
  rebased.append(rest);
  return rebased;
}

// The views point into the caller's text, which must outlive them.
std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> components;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view component = path.substr(start, end - start);
    if (!component.empty() && component != ".") components.push_back(component);
    start = end + 1;
  }
  return components;
}

std::string_view file_name_of(std::string_view path) {
  const auto components = path_components(path);
  return components.empty() ? std::string_view() : components.back();
}

bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

std::string join_path(std::string_view folder, std::string_view name) {
  std::string joined(folder);
  if (!joined.ends_with('/')) joined += '/';
  joined.append(name);
  return joined;
}

std::string home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // A missing user also returns 0, but with `found` null. The strings of `entry` lie in `buffer`,
  // so pw_dir is copied out on return.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return {};
}

}  // namespace ovek::util
