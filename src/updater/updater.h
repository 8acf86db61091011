#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include "updater/http.h"
#include "updater/install.h"
#include "updater/manifest.h"

namespace ovek::updater {

// Fixed at build time for the program; tests give their own.
struct UpdaterConfig {
  std::string endpoint;    // HTTPS address of the release manifest (".../latest.json")
  std::string public_key;  // minisign public key (see parse_public_key)
  std::string current_version;
  std::string target;  // the manifest's platform name, "linux-x86_64"
  HttpOptions http;
};

// A newer release than the running one.
struct Offer {
  std::string version;
  std::string current_version;
  std::optional<std::string> notes;
  std::optional<std::string> date;
  PackageRef package;
};

// Reports of a download, in this order: Started, Progress (one per chunk
// received), Finished (all bytes are in; verification and installation follow).
struct Started {
  std::optional<std::uint64_t> content_length;
};
struct Progress {
  std::uint64_t chunk_length = 0;
};
struct Finished {};
using DownloadEvent = std::variant<Started, Progress, Finished>;

// The file name a release's signature carries: "ovek-<version without a
// leading v>-<target>.tar.gz".
std::string package_file_name(std::string_view version, std::string_view target);

// Fetches the manifest; an offer only when it names a newer semantic version.
std::expected<std::optional<Offer>, std::string> check_for_update(const UpdaterConfig& config, std::stop_token stop);

// Downloads the offered package, accepts it only when its signature verifies
// with the configured key and names the offer's package file (checked before
// the download), and installs it in place of the target folder.
// Nothing downloaded is unpacked before it is verified; on any failure the
// installed folder is left as it was.
std::expected<void, std::string> download_and_install(const UpdaterConfig& config, const Offer& offer,
                                                      const InstallTarget& target,
                                                      const std::function<void(const DownloadEvent&)>& on_event,
                                                      std::stop_token stop);

}  // namespace ovek::updater
