/*
 * Runs blocking HTTPS GET requests through libcurl and streams the body into a BodySink.
 * http_get() makes a new handle for each request; during curl_easy_perform() curl calls on_body()
 * and on_progress(), which share one Transfer holding the sink, the stop token and the reason for
 * a refusal. A refusal or a requested stop makes curl give up, and http_get() turns the result
 * into an error text. http_get_text() adds a sink that gathers the body up to a limit.
 */
#include "updater/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace ovek::updater {
namespace {

void initialise_curl() {
  // Global initialisation is not thread-safe in every libcurl, so concurrent first requests wait
  // here for a single call.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

struct Transfer {
  CURL* handle = nullptr;
  BodySink* sink = nullptr;
  std::stop_token stop;
  bool started = false;
  std::string refusal;  // why the sink stopped the transfer
};

std::optional<std::uint64_t> announced_length(CURL* handle) {
  curl_off_t length = -1;
  // curl reports -1 when the length is unknown, as with a chunked response.
  if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(length);
}

// Runs the sink's on_start at most once. on_body() calls it before the first bytes, and http_get()
// calls it again after a successful transfer so that an empty body is also announced.
bool start(Transfer& transfer) {
  if (transfer.started) return true;
  transfer.started = true;
  if (auto accepted = transfer.sink->on_start(announced_length(transfer.handle)); !accepted) {
    transfer.refusal = accepted.error();
    return false;
  }
  return true;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  if (!start(transfer)) return CURL_WRITEFUNC_ERROR;
  if (auto accepted = transfer.sink->on_data(std::string_view(data, bytes)); !accepted) {
    transfer.refusal = accepted.error();
    // Makes curl_easy_perform() fail with a write error; http_get() then reports the stored
    // refusal in its place.
    return CURL_WRITEFUNC_ERROR;
  }
  return bytes;
}

// A nonzero result aborts the transfer. curl also calls this while no data arrives, so a stop
// takes effect during a stall.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->stop.stop_requested() ? 1 : 0;
}

std::string failure_text(CURLcode code, const char* details) {
  // curl's detailed message is preferred; the buffer stays empty when there is none, and the
  // code's general text serves instead.
  std::string text = details[0] != '\0' ? details : curl_easy_strerror(code);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  if (code == CURLE_UNSUPPORTED_PROTOCOL) return "only HTTPS addresses are allowed (" + text + ")";
  return text;
}

}  // namespace

bool is_https_url(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  return url.size() > kScheme.size() && std::ranges::equal(url.substr(0, kScheme.size()), kScheme, [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

std::expected<void, std::string> http_get(const std::string& url, const HttpOptions& options, BodySink& sink,
                                          std::stop_token stop) {
  if (!is_https_url(url)) return std::unexpected("only HTTPS addresses are allowed: " + url);
  initialise_curl();
  CurlHandle handle(curl_easy_init());
  if (!handle) return std::unexpected("the network library could not start");
  CURL* curl = handle.get();
  Transfer transfer{curl, &sink, std::move(stop), false, {}};
  char details[CURL_ERROR_SIZE] = "";

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Both protocol limits are needed: this one covers the first address, the next one the
  // redirects.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, options.max_redirects);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.ca_file.empty()) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, options.ca_file.c_str());
    // CAINFO replaces the system bundle; the system's folder keeps its certificates trusted.
    if (const char* system_folder = curl_version_info(CURLVERSION_NOW)->capath; system_folder != nullptr) {
      curl_easy_setopt(curl, CURLOPT_CAPATH, system_folder);
    }
  }
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  // No limit is set on the total time, so a large download may take long as long as bytes keep
  // coming.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_timeout.count()));
  // Keeps curl from using signals for time-outs, which does not work well with several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  if (!options.user_agent.empty()) curl_easy_setopt(curl, CURLOPT_USERAGENT, options.user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, details);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  // curl calls the progress function only when NOPROGRESS is 0; without this line a stop request
  // would go unnoticed.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

  const CURLcode code = curl_easy_perform(curl);
  if (code != CURLE_OK) {
    // The sink's reason comes first, because curl itself only knows that writing failed.
    if (!transfer.refusal.empty()) return std::unexpected(transfer.refusal);
    if (code == CURLE_ABORTED_BY_CALLBACK) return std::unexpected("the transfer was cancelled");
    return std::unexpected(failure_text(code, details));
  }
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // FAILONERROR covers statuses from 400 up; others, such as 204, are turned down here.
  if (status != 200) return std::unexpected("the server answered with HTTP status " + std::to_string(status));
  if (!start(transfer)) return std::unexpected(transfer.refusal);
  return {};
}

std::expected<std::string, std::string> http_get_text(const std::string& url, const HttpOptions& options,
                                                      std::size_t max_bytes, std::stop_token stop) {
  std::string body;
  BodySink sink{
      [&](std::optional<std::uint64_t> length) -> std::expected<void, std::string> {
        // Refuses before any byte is stored, when the length is announced.
        if (length && *length > max_bytes) return std::unexpected("the answer is too large");
        return {};
      },
      [&](std::string_view chunk) -> std::expected<void, std::string> {
        // Counts the bytes really received, since the length may be missing. With a limit of 10
        // and 8 bytes held, a chunk of 2 fits and one of 3 is refused.
        if (body.size() + chunk.size() > max_bytes) return std::unexpected("the answer is too large");
        body.append(chunk);
        return {};
      },
  };
  if (auto done = http_get(url, options, sink, std::move(stop)); !done) return std::unexpected(done.error());
  return body;
}

}  // namespace ovek::updater
