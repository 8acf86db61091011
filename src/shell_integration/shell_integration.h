#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace ovek::shell_integration {

struct PromptStart {};
struct CommandLineStart {};
struct CommandStart {};
struct CommandEnd {
  std::optional<std::int32_t> exit_code;
};
struct CurrentDir {
  std::string path;
};

// A prompt or command mark (OSC 133) or the shell's folder (OSC 7).
using ShellEvent = std::variant<PromptStart, CommandLineStart, CommandStart, CommandEnd, CurrentDir>;

// {"kind":"commandEnd","exit_code":127}; field order is part of the contract.
nlohmann::ordered_json to_json(const ShellEvent& event);

// Watches one terminal's output for shell-integration sequences, chunk by
// chunk, also when a sequence is split between chunks. It only observes.
class ShellIntegration {
 public:
  // The longest incomplete sequence kept between two chunks.
  static constexpr std::size_t kMaxPendingBytes = 4096;

  ShellIntegration();

  // The events whose sequences these bytes complete, in stream order.
  std::vector<ShellEvent> feed(std::string_view bytes);

 private:
  // Empty, a lone ESC, or one incomplete sequence from its ESC on.
  std::string pending_;
};

}  // namespace ovek::shell_integration
