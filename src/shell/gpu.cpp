#include "shell/gpu.h"

#include <EGL/egl.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace ovek::shell {

bool has_render_node() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (entry.path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

void keep_gl_drivers_out() {
  // The EGL dispatcher reads its list of drivers once, at the first EGL call: made with an empty list,
  // every later call here (the web view's own, to share buffers) answers "no display", and the view
  // then takes its pixels through shared memory, which painting without compositing does anyway.
  constexpr const char* kDriverList = "__EGL_VENDOR_LIBRARY_FILENAMES";
  const char* set = std::getenv(kDriverList);
  const std::optional<std::string> before = set ? std::optional<std::string>(set) : std::nullopt;
  setenv(kDriverList, "/dev/null", 1);
  eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (before) {
    setenv(kDriverList, before->c_str(), 1);
  } else {
    unsetenv(kDriverList);
  }
}

}  // namespace ovek::shell
