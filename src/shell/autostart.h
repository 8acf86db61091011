#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "shell/facility.h"

namespace ovek::shell {

// The login item: an XDG autostart entry that starts this binary when the
// user logs in.
class LoginItem {
 public:
  // Fails when the entry could never be written (its folder's place is taken
  // by a file, or the binary cannot be found), so start-up stops early.
  static std::expected<LoginItem, std::string> register_service(const std::string& app_id);

  std::expected<void, std::string> enable() const;
  std::expected<void, std::string> disable() const;
  bool is_enabled() const;

 private:
  LoginItem(std::filesystem::path entry, std::filesystem::path executable)
      : entry_(std::move(entry)), executable_(std::move(executable)) {}

  std::filesystem::path entry_;
  std::filesystem::path executable_;
};

// enable, disable, is_enabled.
void add_login_item_operations(FacilityTable& table, const LoginItem& item);

}  // namespace ovek::shell
