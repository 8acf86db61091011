#include "shell/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <glib.h>

#include "util/atomic_write.h"
#include "util/os_error.h"

namespace ovek::shell {
namespace {

// Far beyond what the interface stores, far below what the recursive writer survives.
constexpr int kMaxDepth = 512;

std::unexpected<std::string> failure(const std::filesystem::path& path, int error_number) {
  return std::unexpected(path.string() + ": " + util::os_error_text(error_number));
}

// Clears the group and other bits of an existing entry.
std::expected<void, std::string> narrow(const std::filesystem::path& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return failure(path, errno);
  if ((info.st_mode & 077) != 0 && chmod(path.c_str(), info.st_mode & 07700) != 0) return failure(path, errno);
  return {};
}

}  // namespace

std::optional<lib::Json> parse_json_object(std::string_view text) {
  // The parser takes a NUL byte for the end of its input, and JSON text holds none.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  bool too_deep = false;
  lib::Json json = lib::Json::parse(
      text.begin(), text.end(),
      [&too_deep](int depth, lib::Json::parse_event_t, lib::Json&) {
        if (depth > kMaxDepth) too_deep = true;
        return true;
      },
      false);
  if (too_deep || !json.is_object()) return std::nullopt;
  return json;
}

std::optional<std::string> read_config_file(const std::filesystem::path& file) {
  gchar* text = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(file.c_str(), &text, &length, nullptr)) return std::nullopt;
  std::string contents(text, length);
  g_free(text);
  return contents;
}

std::expected<void, std::string> write_private_file(const std::filesystem::path& file, std::string_view text) {
  const std::filesystem::path folder = file.parent_path();
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return failure(folder, errno);
  if (auto narrowed = narrow(folder); !narrowed) return narrowed;
  // The write keeps an existing file's mode: one left readable by others is narrowed first.
  struct stat info {};
  if (lstat(file.c_str(), &info) == 0) {
    if (auto narrowed = narrow(file); !narrowed) return narrowed;
  } else if (errno != ENOENT) {
    return failure(file, errno);
  }
  if (auto written = util::write_file_atomically(file.string(), text, {}, 0600); !written) return failure(file, written.error());
  return {};
}

}  // namespace ovek::shell
