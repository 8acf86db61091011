#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace ovek::updater {

// How the updater talks to its server: HTTPS only (also after redirects),
// certificates checked, and time-outs so a silent server ends in an error.
struct HttpOptions {
  std::string ca_file;  // certificates trusted besides the system's; empty for none
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(20)};
  // A transfer slower than one byte a second for this long is given up.
  std::chrono::seconds stall_timeout{std::chrono::seconds(30)};
  long max_redirects = 5;
  std::string user_agent;
};

// Receives a response body. Each answers whether to go on; a refusal ends
// the transfer with the sink's own reason.
struct BodySink {
  // Called once, before the first bytes, with the announced length if any.
  std::function<std::expected<void, std::string>(std::optional<std::uint64_t> content_length)> on_start;
  std::function<std::expected<void, std::string>(std::string_view chunk)> on_data;
};

// GET `url`; a status other than 200 is an error. Stops soon after `stop` is requested.
std::expected<void, std::string> http_get(const std::string& url, const HttpOptions& options, BodySink& sink,
                                          std::stop_token stop);

// The whole body, refused beyond `max_bytes`.
std::expected<std::string, std::string> http_get_text(const std::string& url, const HttpOptions& options,
                                                      std::size_t max_bytes, std::stop_token stop);

// Whether `url` names an HTTPS address (the scheme compared without case).
bool is_https_url(std::string_view url);

}  // namespace ovek::updater
