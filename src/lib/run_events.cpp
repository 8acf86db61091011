/*
 * Turns URLs from the operating system into local paths and parks them in the state's pending
 * list, under its lock, until a caller takes them. An open request emits a single event that
 * carries no paths, so whoever hears it has to fetch the list itself.
 */
#include "lib/run_events.h"

#include <cctype>

#include "util/utf8.h"

namespace ovek::lib {

Result<void> queue_open_paths(OvekState& state, const std::vector<std::string>& paths) {
  auto pending = state.pending_open_paths.lock();
  if (!pending) return fail(error::kLockPoisoned);
  (*pending)->insert((*pending)->end(), paths.begin(), paths.end());
  return {};
}

Result<std::vector<std::string>> take_pending_open_paths(OvekState& state) {
  auto pending = state.pending_open_paths.lock();
  if (!pending) return fail(error::kLockPoisoned);
  return std::exchange(**pending, {});
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only `text` is lowered, so `prefix` has to be in lower case already.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> local_path_from_url(std::string_view url) {
  constexpr std::string_view kScheme = "file://";
  if (!starts_with_ignoring_case(url, kScheme)) return std::nullopt;
  std::string_view rest = url.substr(kScheme.size());
  const std::size_t path_start = rest.find('/');
  if (path_start == std::string_view::npos) return std::nullopt;
  const std::string_view host = rest.substr(0, path_start);
  if (!host.empty() && !(host.size() == 9 && starts_with_ignoring_case(host, "localhost"))) return std::nullopt;
  std::string_view encoded = rest.substr(path_start);
  // Cut before decoding, so an encoded %3F or %23 stays part of the name instead of ending it.
  encoded = encoded.substr(0, encoded.find_first_of("?#"));

  std::string path;
  path.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    // A % without two hex digits after it is kept as it stands: "100%" stays "100%", while "%41"
    // becomes 4 * 16 + 1 = 65, "A".
    if (encoded[i] == '%' && i + 2 < encoded.size() && hex_value(encoded[i + 1]) >= 0 &&
        hex_value(encoded[i + 2]) >= 0) {
      path += static_cast<char>(hex_value(encoded[i + 1]) * 16 + hex_value(encoded[i + 2]));
      i += 2;
    } else {
      path += encoded[i];
    }
  }
  return path;
}

void handle_open_request(Context& context, const std::vector<std::string>& urls) {
  std::vector<std::string> paths;
  for (const auto& url : urls) {
    if (auto path = local_path_from_url(url)) paths.push_back(util::utf8_lossy(*path));
  }
  if (paths.empty()) return;
  // Queued before the event goes out, so a listener that fetches at once finds the paths.
  if (!queue_open_paths(context.state, paths)) return;
  context.app.emit(kOpenRequestEvent, nullptr);
}

}  // namespace ovek::lib
