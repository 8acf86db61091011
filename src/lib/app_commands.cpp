/*
 * Answers the commands about the application itself from facts fixed at compile time; only
 * quitting acts on the running program, through the shell's AppHandle.
 */
#include "lib/app_commands.h"

#include "lib/version.h"

namespace ovek::lib {
namespace {

#if defined(__linux__)
constexpr const char* kTargetOs = "linux";
#elif defined(__APPLE__)
constexpr const char* kTargetOs = "macos";
#else
#error "unsupported target operating system"
#endif

}  // namespace

// The JSON library finds this overload by argument-dependent lookup, so Json(app_info()) compiles.
void to_json(Json& json, const AppInfo& info) {
  json = Json{{"name", info.name}, {"version", info.version}, {"os", info.os}, {"arch", info.arch}};
}

AppInfo app_info() { return AppInfo{"app", std::string(app_version()), kTargetOs, OVEK_TARGET_ARCH}; }

std::string greet(const std::string& name) { return "Hello, " + name + "! Welcome to Ovek."; }

void quit_app(AppHandle& app) { app.request_quit(); }

}  // namespace ovek::lib
