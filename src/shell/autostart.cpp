/*
 * Turns start-at-login on and off by writing or removing one desktop entry in the user's autostart
 * folder. Registration works out the entry's path and the running binary's path once, and the
 * later calls use only those two stored paths. No flag is kept in memory: the entry file itself is
 * the state, and callers reach it through three named operations in the facility table.
 */
#include "shell/autostart.h"

#include <cerrno>
#include <system_error>

#include <glib.h>
#include <glib/gstdio.h>

#include "util/os_error.h"

namespace ovek::shell {
namespace {

// Quoting of an Exec argument in a desktop entry.
std::string quote_exec_argument(const std::string& argument) {
  // A desktop entry is unescaped twice, first as a string value and then as a quoted argument. So
  // `$` is written as two backslashes and `$`, one backslash as four, and `%` as `%%` because a
  // single one starts a field code.
  std::string quoted = "\"";
  for (const char c : argument) {
    // Quoting escapes with a backslash, which the string level escapes again.
    if (c == '\\') {
      quoted += "\\\\\\\\";
      continue;
    }
    if (c == '"' || c == '`' || c == '$') quoted += "\\\\";
    if (c == '%') {
      quoted += "%%";
      continue;
    }
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

std::expected<LoginItem, std::string> LoginItem::register_service(const std::string& app_id) {
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected("cannot find the program's own file: " + error.message());

  const std::filesystem::path folder = std::filesystem::path(g_get_user_config_dir()) / "autostart";
  // A missing folder passes, since enable() creates it; only an existing non-folder is refused.
  if (std::filesystem::exists(folder, error) && !std::filesystem::is_directory(folder, error)) {
    return std::unexpected("the autostart folder " + folder.string() + " is not a folder");
  }
  return LoginItem(folder / (app_id + ".desktop"), executable);
}

std::expected<void, std::string> LoginItem::enable() const {
  if (g_mkdir_with_parents(entry_.parent_path().c_str(), 0700) != 0) {
    return std::unexpected(util::os_error_text(errno));
  }
  const std::string entry = "[Desktop Entry]\nType=Application\nName=Ovek\nExec=" +
                            quote_exec_argument(executable_.string()) +
                            "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  GError* failure = nullptr;
  if (!g_file_set_contents(entry_.c_str(), entry.data(), static_cast<gssize>(entry.size()), &failure)) {
    std::string message = failure->message;
    g_error_free(failure);
    return std::unexpected(message);
  }
  return {};
}

std::expected<void, std::string> LoginItem::disable() const {
  // An entry that is already gone counts as success, so disabling twice gives no error.
  if (g_remove(entry_.c_str()) != 0 && errno != ENOENT) return std::unexpected(util::os_error_text(errno));
  return {};
}

bool LoginItem::is_enabled() const { return g_file_test(entry_.c_str(), G_FILE_TEST_IS_REGULAR); }

void add_login_item_operations(FacilityTable& table, const LoginItem& item) {
  const auto answer = [](std::expected<void, std::string> done) -> lib::Answer {
    if (!done) return lib::Rejection{done.error()};
    return lib::Json(nullptr);
  };
  // The handlers hold `item` by reference, so it must outlive the table and every copy of it.
  table.emplace("plugin:autostart|enable", answer_now([&item, answer](const lib::Json&) { return answer(item.enable()); }));
  table.emplace("plugin:autostart|disable",
                answer_now([&item, answer](const lib::Json&) { return answer(item.disable()); }));
  table.emplace("plugin:autostart|is_enabled",
                answer_now([&item](const lib::Json&) -> lib::Answer { return lib::Json(item.is_enabled()); }));
}

}  // namespace ovek::shell
