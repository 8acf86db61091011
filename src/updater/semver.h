#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovek::updater {

// A semantic version (MAJOR.MINOR.PATCH[-pre-release][+build]); build
// metadata is kept out of the comparison, as the rules say.
struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;

  std::strong_ordering operator<=>(const SemanticVersion& other) const;
  bool operator==(const SemanticVersion& other) const { return (*this <=> other) == 0; }
};

// A leading "v" is allowed ("v1.2.3"); anything else off the rules is not.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace ovek::updater
