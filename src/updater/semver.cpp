/*
 * Parses semantic versions and orders them by precedence. Parsing works from the back of the text:
 * build metadata is checked and dropped, the pre-release is split into identifiers, and the rest
 * must be three numbers. The comparison relies on those checks, above all on numeric identifiers
 * having no leading zeros. Malformed text gives nullopt, not a partly filled version.
 */
#include "updater/semver.h"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace ovek::updater {
namespace {

bool all_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// "0" passes and "01" does not. from_chars reports a value beyond 64 bits as an error, so a number
// that is too large is refused, not wrapped.
std::optional<std::uint64_t> numeric(std::string_view text) {
  if (!all_digits(text) || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Empty parts are kept so that callers can refuse them: "1..2" gives "1", "" and "2".
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Numbers are compared as text: "9" is below "10" by length, "10" below "12" by characters. A
// numeric identifier comes before an alphanumeric one.
std::strong_ordering compare_identifiers(const std::string& a, const std::string& b) {
  const bool a_numeric = all_digits(a);
  const bool b_numeric = all_digits(b);
  if (a_numeric && b_numeric) {
    // No leading zeros, so the longer number is the larger one.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::strong_ordering SemanticVersion::operator<=>(const SemanticVersion& other) const {
  if (const auto order = std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch); order != 0) {
    return order;
  }
  // A pre-release comes before its release.
  if (pre_release.empty() != other.pre_release.empty()) {
    return pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  // The first difference decides; when the shared identifiers are equal, the longer list is the
  // larger, so "1.0.0-alpha" is below "1.0.0-alpha.1".
  const std::size_t shared = std::min(pre_release.size(), other.pre_release.size());
  for (std::size_t i = 0; i < shared; ++i) {
    if (const auto order = compare_identifiers(pre_release[i], other.pre_release[i]); order != 0) return order;
  }
  return pre_release.size() <=> other.pre_release.size();
}

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  // The '+' is handled before the '-', because build metadata may hold dashes: "1.2.3+a-b" has no
  // pre-release.
  if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    for (const auto identifier : split(text.substr(plus + 1), '.')) {
      if (!is_identifier(identifier)) return std::nullopt;
    }
    text = text.substr(0, plus);
  }
  SemanticVersion version;
  // Only the first dash separates; "1.0.0-x-y" has the single identifier "x-y".
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    for (const auto identifier : split(text.substr(dash + 1), '.')) {
      if (!is_identifier(identifier) || (all_digits(identifier) && !numeric(identifier))) return std::nullopt;
      version.pre_release.emplace_back(identifier);
    }
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  const auto major = numeric(core[0]);
  const auto minor = numeric(core[1]);
  const auto patch = numeric(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

}  // namespace ovek::updater
