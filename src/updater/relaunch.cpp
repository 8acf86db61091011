/*
 * Finds the running program through /proc and replaces the process image with execv.
 */
#include "updater/relaunch.h"

#include <unistd.h>

#include <cerrno>

#include "util/os_error.h"

namespace ovek::updater {

std::filesystem::path running_program() {
  std::error_code error;
  auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  // An empty path stands for failure; exec_program turns it into an error.
  return error ? std::filesystem::path() : program;
}

std::expected<void, std::string> exec_program(const std::filesystem::path& program) {
  if (program.empty()) return std::unexpected("the program's own file is unknown");
  const std::string path = program.string();
  char* const arguments[] = {const_cast<char*>(path.c_str()), nullptr};
  execv(path.c_str(), arguments);
  // execv returns only when it fails, so errno holds its reason here.
  return std::unexpected("the new version could not be started: " + util::os_error_text(errno));
}

}  // namespace ovek::updater
