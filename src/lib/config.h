#pragma once

#include <string>
#include <string_view>

#include "ovek/errors.h"

namespace ovek::lib {

struct WindowConfig {
  std::string label;
  std::string title;
  std::string entry;  // the page of the interface bundle the window shows
  int width = 0;
  int height = 0;
};

// Where updates come from and the key they must be signed with.
struct UpdaterSettings {
  std::string endpoint;
  std::string public_key;
  std::string ca_file;  // certificates trusted besides the system's, or empty
};

// The application's settings, fixed at build time.
struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string data_folder_name;  // under the user's XDG config and data folders
  WindowConfig main_window;
  UpdaterSettings updater;
};

// The configuration compiled into the program.
std::string_view embedded_config();

// Parses a configuration text; an error says what is wrong with it.
Result<AppConfig> materialise_config(std::string_view text);

}  // namespace ovek::lib
