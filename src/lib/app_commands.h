#pragma once

#include <string>
#include <vector>

#include "lib/context.h"
#include "ovek/errors.h"

namespace ovek::lib {

struct AppInfo {
  std::string name;
  std::string version;
  std::string os;
  std::string arch;
};

void to_json(Json& json, const AppInfo& info);

// The OS and architecture are those the core was built for.
AppInfo app_info();
std::string greet(const std::string& name);
void quit_app(AppHandle& app);

}  // namespace ovek::lib
