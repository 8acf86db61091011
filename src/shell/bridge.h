#pragma once

#include <filesystem>
#include <string>

#include <webkit2/webkit2.h>

#include "lib/answer.h"
#include "lib/context.h"
#include "shell/command_thread.h"
#include "shell/facility.h"

namespace ovek::shell {

inline constexpr char kAppScheme[] = "ovek-app";

// Serves the interface's files and answers bridge calls on one URI scheme,
// so the page and its calls share one origin.
class Bridge {
 public:
  Bridge(std::filesystem::path bundle, lib::Context& context, FacilityTable facilities);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  void install(WebKitWebContext* web_context);
  // Calls are answered only for this view.
  void set_main_view(WebKitWebView* view) { main_view_ = view; }

 private:
  static void on_request(WebKitURISchemeRequest* request, gpointer self);
  void serve_file(WebKitURISchemeRequest* request, std::string_view path);
  void call(WebKitURISchemeRequest* request, std::string_view encoded_name);

  std::filesystem::path bundle_;
  lib::Context& context_;
  FacilityTable facilities_;
  WebKitWebView* main_view_ = nullptr;
  CommandThread commands_;
};

}  // namespace ovek::shell
