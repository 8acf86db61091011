/*
 * Keeps a process-wide list, without a lock, of the environment variables set here, so that they
 * can be recognised or removed later.
 */
#include "util/app_environment.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace ovek::util {

namespace {

std::vector<std::string>& names_set() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace

void set_for_app(const char* name, const char* value) {
  if (std::getenv(name) != nullptr) return;
  setenv(name, value, 1);
  names_set().emplace_back(name);
}

bool set_by_app(std::string_view entry) {
  for (const auto& name : names_set()) {
    // Requiring '=' right after the name keeps "FOOBAR=1" from matching a recorded "FOO".
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') return true;
  }
  return false;
}

void unset_app_variables() {
  for (const auto& name : names_set()) unsetenv(name.c_str());
  names_set().clear();
}

}  // namespace ovek::util
