/*
 * Answers requests on the application's URI scheme, either with a file from the bundle or with the
 * result of a named command. A request is first checked for its host, then sent by path prefix to
 * file serving or to a command call. Calls take one of three routes: names starting with `plugin:`
 * go to the facility table, `quit_app` runs at once, and the rest are queued on the command thread
 * and their answers handed back to the main loop. Each route ends in the same response helper, so
 * files, answers and errors carry the same security headers.
 */
#include "shell/bridge.h"

#include <array>
#include <memory>

#include "lib/commands.h"
#include "shell/gobject_ptr.h"
#include "shell/mime.h"

namespace ovek::shell {
namespace {

constexpr std::string_view kIpcPrefix = "/__ipc/";
constexpr char kContentSecurityPolicy[] =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; worker-src 'self' blob:; "
    "img-src 'self' blob: data:; font-src 'self' data:; connect-src 'self'; object-src 'self' blob:; "
    "frame-src 'self' blob:";

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    default: return "Error";
  }
}

// The body moves into a heap string that the byte object frees with its last reference, so the
// stream can still be read after this function returns. The header map is handed over to the
// response and is not freed here.
void respond(WebKitURISchemeRequest* request, int status, std::string_view content_type, std::string body) {
  auto* bytes_data = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(bytes_data->data(), bytes_data->size(),
                                             [](gpointer data) { delete static_cast<std::string*>(data); },
                                             bytes_data);
  const auto length = static_cast<gint64>(g_bytes_get_size(bytes));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);

  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status),
                                        std::string(reason_phrase(status)).c_str());
  // These headers replace the whole map, so the content type goes in too.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", std::string(content_type).c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void respond_error(WebKitURISchemeRequest* request, int status, std::string_view text) {
  respond(request, status, "application/json", lib::Json(text).dump());
}

// Maps each kind of answer to a response: JSON values and ready JSON text go out as JSON, raw
// bytes as an octet stream, and a rejection as status 400 with its text as a JSON string. Invalid
// UTF-8 inside a JSON value is replaced, because the default dump would throw.
void respond_answer(WebKitURISchemeRequest* request, lib::Answer answer) {
  if (auto* value = std::get_if<lib::Json>(&answer)) {
    respond(request, 200, "application/json",
            value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  } else if (auto* text = std::get_if<lib::JsonText>(&answer)) {
    respond(request, 200, "application/json", std::move(text->text));
  } else if (auto* raw = std::get_if<lib::RawBytes>(&answer)) {
    respond(request, 200, "application/octet-stream", std::move(raw->data));
  } else {
    respond_error(request, 400, std::get<lib::Rejection>(answer).text);
  }
}

// Reads the stream on the calling thread, in chunks of up to 64 KiB. A request without a body
// gives an empty string, which call() treats as an empty argument object.
std::string read_body(WebKitURISchemeRequest* request) {
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (body == nullptr) return {};
  GObjectPtr<GInputStream> owned(body);
  std::string text;
  std::array<char, 65536> chunk{};
  for (;;) {
    const gssize read = g_input_stream_read(body, chunk.data(), chunk.size(), nullptr, nullptr);
    if (read <= 0) break;
    text.append(chunk.data(), static_cast<std::size_t>(read));
  }
  return text;
}

// A bundle path is served only when every component is a plain name.
bool is_plain_relative(std::string_view path) {
  if (path.empty()) return false;
  std::size_t start = 0;
  // Running while start <= size lets a trailing slash be seen: for `a/` the second pass starts at
  // 2, finds an empty component and refuses the path. `a/b` passes, as start ends at 4, past the
  // size of 3.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view component = path.substr(start, end - start);
    if (component.empty() || component == "." || component == ".." || component.find('\\') != std::string_view::npos) {
      return false;
    }
    start = end + 1;
  }
  return true;
}

// Keeps the request alive while its command runs on the other thread, and carries the answer back
// with it.
struct PendingCall {
  GObjectPtr<WebKitURISchemeRequest> request;
  lib::Answer answer;
};

}  // namespace

Bridge::Bridge(std::filesystem::path bundle, lib::Context& context, FacilityTable facilities)
    : bundle_(std::move(bundle)), context_(context), facilities_(std::move(facilities)) {}

void Bridge::install(WebKitWebContext* web_context) {
  // The context keeps a bare pointer to this bridge, so the bridge must live as long as requests
  // can arrive.
  webkit_web_context_register_uri_scheme(web_context, kAppScheme, on_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

void Bridge::on_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* bridge = static_cast<Bridge*>(self);
  const std::string path = webkit_uri_scheme_request_get_path(request);
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  // The path leaves out the host, so the whole address is compared to accept `localhost` alone.
  if (!uri.starts_with("ovek-app://localhost/")) {
    respond_error(request, 404, "not found");
    return;
  }
  if (path.starts_with(kIpcPrefix)) {
    bridge->call(request, std::string_view(path).substr(kIpcPrefix.size()));
    return;
  }
  bridge->serve_file(request, path);
}

void Bridge::serve_file(WebKitURISchemeRequest* request, std::string_view path) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method != nullptr && std::string_view(method) != "GET" && std::string_view(method) != "HEAD") {
    respond_error(request, 405, "method not allowed");
    return;
  }
  std::string relative(path.starts_with('/') ? path.substr(1) : path);
  if (relative.empty()) relative = "index.html";
  // Only one leading slash was removed, so `//etc/x` arrives as `/etc/x` and fails on its empty
  // first component. That matters because joining an absolute path to bundle_ would discard
  // bundle_.
  if (!is_plain_relative(relative)) {
    respond_error(request, 404, "not found");
    return;
  }
  const std::filesystem::path file = bundle_ / relative;
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(file.c_str(), &contents, &length, nullptr)) {
    respond_error(request, 404, "not found");
    return;
  }
  std::string body(contents, length);
  g_free(contents);
  respond(request, 200, mime_type_for(relative), std::move(body));
}

void Bridge::call(WebKitURISchemeRequest* request, std::string_view encoded_name) {
  // Until set_main_view() has been given a view, every call is refused; afterwards requests from
  // other views still are.
  if (main_view_ == nullptr || webkit_uri_scheme_request_get_web_view(request) != main_view_) {
    respond_error(request, 403, "bridge calls are answered only for the main window");
    return;
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method == nullptr || std::string_view(method) != "POST") {
    respond_error(request, 405, "bridge calls must be POST requests");
    return;
  }
  // The name arrives percent-encoded, so `plugin%3Aautostart%7Cenable` becomes
  // `plugin:autostart|enable`. A broken escape gives null and is answered with 400.
  gchar* decoded = g_uri_unescape_string(std::string(encoded_name).c_str(), nullptr);
  if (decoded == nullptr) {
    respond_error(request, 400, "the command name is not valid");
    return;
  }
  const std::string name = decoded;
  g_free(decoded);

  const std::string body = read_body(request);
  // With exceptions turned off, a parse error yields a discarded value, which is tested below.
  lib::Json args = body.empty() ? lib::Json::object() : lib::Json::parse(body, nullptr, false);
  if (args.is_discarded()) {
    respond_error(request, 400, "the arguments of `" + name + "` are not valid JSON");
    return;
  }

  if (name.starts_with("plugin:")) {
    // The table doubles as the allow list: a name without an exact match is refused with 403.
    const auto operation = facilities_.find(name);
    if (operation == facilities_.end()) {
      respond_error(request, 403, "`" + name + "` is not allowed for this window");
      return;
    }
    // The callback shares one counted reference to the request, so an operation can answer after
    // this function has returned.
    std::shared_ptr<WebKitURISchemeRequest> held(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), g_object_unref);
    run_facility_operation(operation->second, name, args,
                           [held](lib::Answer answer) { respond_answer(held.get(), std::move(answer)); });
    return;
  }

  // Quitting reads no state, so it does not wait behind a long command.
  if (name == "quit_app") {
    // The result is dereferenced without a test, which relies on dispatch() knowing this name.
    auto answer = lib::dispatch(name, args, context_);
    respond_answer(request, std::move(*answer));
    return;
  }

  // The reference is taken before the job is posted and travels with it, since the request has to
  // outlive this function.
  auto pending = std::make_shared<PendingCall>(PendingCall{GObjectPtr<WebKitURISchemeRequest>::ref(request), {}});
  commands_.post([this, pending = std::move(pending), name, args = std::move(args)]() mutable {
    auto answer = lib::dispatch(name, args, context_);
    // No result from dispatch() means the name is unknown, which becomes a rejection like any
    // other failure.
    pending->answer = answer ? std::move(*answer) : lib::Answer(lib::Rejection{lib::command_not_found(name)});
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) {
          auto* call = static_cast<std::shared_ptr<PendingCall>*>(data);
          respond_answer((*call)->request.get(), std::move((*call)->answer));
          return G_SOURCE_REMOVE;
        },
        // The request is released on the main thread only.
        new std::shared_ptr<PendingCall>(std::move(pending)),
        [](gpointer data) { delete static_cast<std::shared_ptr<PendingCall>*>(data); });
  });
}

}  // namespace ovek::shell
