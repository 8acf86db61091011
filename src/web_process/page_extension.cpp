// Loaded by WebKit into the web view's process: the window asks it for what only that process can
// do, by user message.
#include <JavaScriptCore/JSBase.h>
#include <dlfcn.h>
#include <webkit2/webkit-web-extension.h>

#include <string_view>

namespace {

// Kept in step with the window's side (src/shell/window.cpp).
constexpr std::string_view kReleaseMemory = "release-memory";

using Collector = void (*)(JSContextRef);

// A full collection now. JavaScriptCore exports one without a public header; where it is missing,
// the public call asks for a collection soon.
void collect_garbage(JSContextRef context) {
  static const auto now = reinterpret_cast<Collector>(dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging"));
  (now != nullptr ? now : JSGarbageCollect)(context);
}

// The page went quiet after showing something new: what it let go of is collected now, instead of
// when the engine's own timers decide, seconds later, in the middle of whatever happens then, and
// waking an idle window.
void release_memory(WebKitWebPage* page) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  // The only way to the page's script context from this process; WebKit has no successor for it.
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
  JSGlobalContextRef context = frame != nullptr ? webkit_frame_get_javascript_global_context(frame) : nullptr;
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (context != nullptr) collect_garbage(context);
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (webkit_user_message_get_name(message) != kReleaseMemory) return FALSE;
  release_memory(page);
  webkit_user_message_send_reply(message, webkit_user_message_new(kReleaseMemory.data(), nullptr));
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
