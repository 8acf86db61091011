#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "updater/semver.h"

namespace ovek::updater {

// What the release manifest says about the newest release.
struct Manifest {
  std::string version;
  SemanticVersion semantic_version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  nlohmann::json platforms;  // as given; read for one target by package_for
};

// One target's package in the manifest.
struct PackageRef {
  std::string url;
  std::string signature;  // the base64 of the package's ".minisig" file
};

// Reads `version`, `notes` and `pub_date`; a missing or malformed field is an error.
std::expected<Manifest, std::string> parse_manifest(std::string_view text);

// The package of `target` ("linux-x86_64") in `platforms`.
std::expected<PackageRef, std::string> package_for(const Manifest& manifest, std::string_view target);

}  // namespace ovek::updater
