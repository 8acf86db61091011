/*
 * Picks OSC 133 and OSC 7 sequences out of terminal output and turns them into events. feed()
 * joins each chunk to the bytes held in pending_, looks for ESC ] and its terminator, and hands
 * the payload between them to interpret(), which chooses by the number before the first semicolon.
 * Payloads it does not recognise produce no event. Because unfinished bytes wait in pending_, each
 * stream needs its own object and its chunks in order.
 */
#include "shell_integration/shell_integration.h"

#include <charconv>

#include "util/utf8.h"

namespace ovek::shell_integration {
namespace {

constexpr char kEsc = '\x1b';
constexpr char kBel = '\x07';
constexpr std::size_t kInitialCapacity = 256;

// An optional sign, one or more digits and nothing else, within 32 bits.
std::optional<std::int32_t> parse_exit_code(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  // from_chars takes "-" but not "+".
  if (text.front() == '+') text.remove_prefix(1);
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too large for 32 bits, such as 2147483648, ends here with an error and counts as no
  // exit code.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<ShellEvent> interpret_mark(std::string_view rest) {
  if (rest.empty()) return std::nullopt;
  // Only the first letter decides, so parameters after it, as in "A;k=v", are ignored.
  switch (rest.front()) {
    case 'A':
      return PromptStart{};
    case 'B':
      return CommandLineStart{};
    case 'C':
      return CommandStart{};
    case 'D': {
      const std::size_t first = rest.find(';');
      if (first == std::string_view::npos) return CommandEnd{};
      // For "D;127;x" the field is first "127;x", then "127". An unreadable field still ends the
      // command, only without a code.
      std::string_view field = rest.substr(first + 1);
      field = field.substr(0, field.find(';'));
      return CommandEnd{parse_exit_code(field)};
    }
    default:
      return std::nullopt;
  }
}

std::optional<ShellEvent> interpret_folder(std::string_view rest) {
  constexpr std::string_view kFileScheme = "file://";
  if (rest.starts_with(kFileScheme)) {
    rest.remove_prefix(kFileScheme.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    return CurrentDir{std::string(rest.substr(slash))};
  }
  if (rest.empty()) return std::nullopt;
  return CurrentDir{std::string(rest)};
}

std::optional<ShellEvent> interpret(std::string_view payload) {
  // The folder's path ends up in JSON, and nlohmann's dump() throws on invalid UTF-8 by default.
  if (!util::is_valid_utf8(payload)) return std::nullopt;
  const std::size_t separator = payload.find(';');
  const std::string_view code = payload.substr(0, separator);
  const std::string_view rest = separator == std::string_view::npos ? std::string_view() : payload.substr(separator + 1);
  if (code == "133") return interpret_mark(rest);
  if (code == "7") return interpret_folder(rest);
  return std::nullopt;
}

struct Terminator {
  std::size_t at;      // where the payload ends
  std::size_t length;  // 1 for BEL, 2 for ESC "\"
};

std::optional<Terminator> find_terminator(std::string_view bytes, std::size_t from) {
  for (std::size_t i = from; i < bytes.size(); ++i) {
    if (bytes[i] == kBel) return Terminator{i, 1};
    // An ESC in last place is no terminator yet, since its backslash may come with the next chunk.
    if (bytes[i] == kEsc && i + 1 < bytes.size() && bytes[i + 1] == '\\') return Terminator{i, 2};
  }
  return std::nullopt;
}

}  // namespace

nlohmann::ordered_json to_json(const ShellEvent& event) {
  using Json = nlohmann::ordered_json;
  struct Visitor {
    Json operator()(const PromptStart&) const { return {{"kind", "promptStart"}}; }
    Json operator()(const CommandLineStart&) const { return {{"kind", "commandLineStart"}}; }
    Json operator()(const CommandStart&) const { return {{"kind", "commandStart"}}; }
    Json operator()(const CommandEnd& end) const {
      Json json = {{"kind", "commandEnd"}};
      json["exit_code"] = end.exit_code ? Json(*end.exit_code) : Json(nullptr);
      return json;
    }
    Json operator()(const CurrentDir& dir) const { return {{"kind", "currentDir"}, {"path", dir.path}}; }
  };
  return std::visit(Visitor{}, event);
}

ShellIntegration::ShellIntegration() { pending_.reserve(kInitialCapacity); }

std::vector<ShellEvent> ShellIntegration::feed(std::string_view bytes) {
  pending_.append(bytes);
  // This view points into pending_, so it must not be used once pending_ has been changed.
  const std::string_view buffer = pending_;
  std::vector<ShellEvent> events;
  std::size_t consumed = 0;
  while (buffer.size() - consumed >= 2) {
    const std::size_t open = buffer.find("\x1b]", consumed);
    if (open == std::string_view::npos) break;
    const auto terminator = find_terminator(buffer, open + 2);
    if (!terminator) {
      const std::size_t incomplete = buffer.size() - open;
      // An overlong sequence is forgotten. Its later bytes then arrive without an opening ESC ]
      // and are skipped as plain output.
      if (incomplete > kMaxPendingBytes) {
        pending_.clear();
      } else {
        // Keeps the sequence from its ESC on, so the next call searches it again from the start.
        pending_.erase(0, open);
      }
      return events;
    }
    if (auto event = interpret(buffer.substr(open + 2, terminator->at - open - 2))) events.push_back(std::move(*event));
    consumed = terminator->at + terminator->length;
  }
  // A final ESC may be the first half of ESC ]. The size comparison also keeps back() away from an
  // empty buffer.
  if (consumed < buffer.size() && buffer.back() == kEsc) {
    pending_.assign(1, kEsc);
  } else {
    pending_.clear();
  }
  return events;
}

}  // namespace ovek::shell_integration
