#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "shell_integration/shell_integration.h"

using ovek::shell_integration::ShellIntegration;

namespace {

std::vector<std::string> dumps(const std::vector<ovek::shell_integration::ShellEvent>& events) {
  std::vector<std::string> texts;
  for (const auto& event : events) texts.push_back(to_json(event).dump());
  return texts;
}

}  // namespace

// The first byte picks a chunk size; the rest is terminal output fed in
// chunks of that size. Short of the length cap, how output is cut into
// chunks must not change the events.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 64;
  const std::string_view output(reinterpret_cast<const char*>(data + 1), size - 1);

  ShellIntegration chunked;
  std::vector<std::string> from_chunks;
  for (std::size_t at = 0; at < output.size(); at += chunk) {
    for (auto& text : dumps(chunked.feed(output.substr(at, chunk)))) from_chunks.push_back(std::move(text));
  }
  const std::vector<std::string> whole = dumps(ShellIntegration().feed(output));
  if (output.size() <= ShellIntegration::kMaxPendingBytes && from_chunks != whole) std::abort();
  return 0;
}
