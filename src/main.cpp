#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "lib/config.h"
#include "shell/app.h"
#include "shell/gpu.h"
#include "updater/relaunch.h"
#include "util/app_environment.h"

namespace {

struct ConfigJob {
  ovek::Result<ovek::lib::AppConfig> config = std::unexpected(std::string("not materialised"));
};

void* materialise(void* data) {
  auto* job = static_cast<ConfigJob*>(data);
  job->config = ovek::lib::materialise_config(ovek::lib::embedded_config());
  return nullptr;
}

// The configuration is materialised on a helper thread with a large stack.
ovek::Result<ovek::lib::AppConfig> materialise_on_helper_thread() {
  constexpr std::size_t kStackBytes = 8 * 1024 * 1024;
  pthread_attr_t attributes;
  pthread_t thread;
  ConfigJob job;
  if (pthread_attr_init(&attributes) != 0 || pthread_attr_setstacksize(&attributes, kStackBytes) != 0 ||
      pthread_create(&thread, &attributes, materialise, &job) != 0) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    std::abort();
  }
  pthread_attr_destroy(&attributes);
  pthread_join(thread, nullptr);
  return std::move(job.config);
}

}  // namespace

int main(int argc, char** argv) {
#ifndef OVEK_ALLOW_AUTOMATION
  // WebKit reads these itself and then serves an unauthenticated inspector that can run script
  // in the page; only the automation build may be inspected. Unset before any thread starts.
  unsetenv("WEBKIT_INSPECTOR_SERVER");
  unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
#endif
  // The page's scripts run in short bursts: the script engine's top tier spent more of the
  // processor compiling them than it saved, and its optimising tier, at its default thresholds,
  // compiled much of the start-up code that runs a few thousand times and never again.
  ovek::util::set_for_app("JSC_useFTLJIT", "false");
  for (const char* threshold : {"JSC_thresholdForOptimizeAfterWarmUp", "JSC_thresholdForOptimizeAfterLongWarmUp",
                                "JSC_thresholdForOptimizeSoon"}) {
    ovek::util::set_for_app(threshold, "5000");
  }
  // Without a GPU the window paints without GL, and this process would load the software driver
  // for nothing: through EGL, and through GLX when GTK is the first to look at the X server's visuals.
  if (!ovek::shell::has_render_node()) {
    ovek::shell::keep_gl_drivers_out();
    ovek::util::set_for_app("GDK_GL", "disable");
  }
  auto config = materialise_on_helper_thread();
  if (!config) {
    std::fprintf(stderr, "ovek: creating the configuration failed: %s\n", config.error().c_str());
    return 101;
  }
  int status = 0;
  std::filesystem::path relaunch;
  {
    ovek::shell::App app(std::move(*config));
    status = app.run(argc, argv);
    relaunch = app.relaunch_program();
  }
  // After an update: the app has ended as on Quit; its new version takes the process over.
  if (status == 0 && !relaunch.empty()) {
    ovek::util::unset_app_variables();
    const auto started = ovek::updater::exec_program(relaunch);
    std::fprintf(stderr, "ovek: %s\n", started.error().c_str());
    return 1;
  }
  return status;
}
