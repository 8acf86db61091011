/*
 * Asks a manifest whether a newer version exists, and downloads, verifies and installs the package
 * it names. check_for_update yields an Offer; download_and_install takes it and builds the file
 * name it expects in the signature from the offer's version and the configured target. The package
 * stays behind one file descriptor from the first chunk through verification to installation, so
 * the bytes checked and the bytes installed come from the same file. Each step returns at the
 * first error, and installation comes last.
 */
#include "updater/updater.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "updater/minisign.h"
#include "util/os_error.h"
#include "util/unique_fd.h"

namespace ovek::updater {
namespace {

constexpr std::size_t kMaxManifestBytes = 1 << 20;
constexpr std::uint64_t kMaxPackageBytes = 2ULL << 30;

// An anonymous file for the download: nothing is left behind, whatever happens.
std::expected<util::UniqueFd, std::string> anonymous_file() {
  const std::string folder = std::filesystem::temp_directory_path().string();
  // O_TMPFILE creates a file without a name, but not every file system supports it. The fallback
  // creates a named file and unlinks it at once, after which only the descriptor keeps it alive.
  util::UniqueFd fd(open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (fd) return fd;
  std::string pattern = folder + "/ovek-update-XXXXXX";
  fd = util::UniqueFd(mkostemp(pattern.data(), O_CLOEXEC));
  if (!fd) return std::unexpected("the update could not be saved: " + util::os_error_text(errno));
  unlink(pattern.c_str());
  return fd;
}

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected("the update could not be saved: " + util::os_error_text(errno));
    }
    // write may take fewer bytes than it was given, so the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

// "v1.4.0" and "linux-x86_64" give "ovek-1.4.0-linux-x86_64.tar.gz". The result must equal the
// name inside the signature, so a changed pattern would refuse packages signed under the old one.
std::string package_file_name(std::string_view version, std::string_view target) {
  if (version.starts_with('v')) version.remove_prefix(1);
  return "ovek-" + std::string(version) + "-" + std::string(target) + ".tar.gz";
}

std::expected<std::optional<Offer>, std::string> check_for_update(const UpdaterConfig& config, std::stop_token stop) {
  if (config.endpoint.empty()) return std::unexpected("this build of Ovek has no update address");
  if (!is_https_url(config.endpoint)) {
    return std::unexpected("the update address must use HTTPS: " + config.endpoint);
  }
  const auto current = parse_semantic_version(config.current_version);
  if (!current) return std::unexpected("the running version " + config.current_version + " is not a semantic version");

  const auto text = http_get_text(config.endpoint, config.http, kMaxManifestBytes, std::move(stop));
  if (!text) return std::unexpected("could not fetch the update manifest: " + text.error());
  const auto manifest = parse_manifest(*text);
  if (!manifest) return std::unexpected(manifest.error());
  // An equal or older release is a normal answer, not an error: the expected holds an empty
  // optional. Returning here also means that a missing package for this target matters only when
  // the release is newer.
  if (manifest->semantic_version <= *current) return std::nullopt;

  auto package = package_for(*manifest, config.target);
  if (!package) return std::unexpected(package.error());
  if (!is_https_url(package->url)) {
    return std::unexpected("the address of the update package must use HTTPS: " + package->url);
  }
  return Offer{manifest->version, config.current_version, manifest->notes, manifest->pub_date, std::move(*package)};
}

std::expected<void, std::string> download_and_install(const UpdaterConfig& config, const Offer& offer,
                                                      const InstallTarget& target,
                                                      const std::function<void(const DownloadEvent&)>& on_event,
                                                      std::stop_token stop) {
  const auto key = parse_public_key(config.public_key);
  if (!key) return std::unexpected(key.error());
  const auto signature = parse_signature(offer.package.signature);
  if (!signature) return std::unexpected(signature.error());
  // The signed name binds the signature to one version and platform, so an
  // old or foreign package cannot be offered under a newer version.
  if (auto comment = verify_trusted_comment(*key, *signature); !comment) return comment;
  const std::string expected_name = package_file_name(offer.version, config.target);
  const auto signed_name = signed_file_name(*signature);
  // An empty optional is unequal to every string, so a signature with no name, or with a repeated
  // one, is refused here too.
  if (signed_name != expected_name) {
    return std::unexpected("the update's signature is for " + (signed_name ? *signed_name : "no single package file") +
                           ", not for " + expected_name);
  }
  // Refused before anything is downloaded.
  if (auto replaceable = check_replaceable(target.folder); !replaceable) return replaceable;

  auto file = anonymous_file();
  if (!file) return std::unexpected(file.error());
  std::uint64_t received = 0;
  BodySink sink{
      [&](std::optional<std::uint64_t> length) -> std::expected<void, std::string> {
        // The announced length may be absent or wrong, so this is only an early refusal; the
        // running count in the next function enforces the limit.
        if (length && *length > kMaxPackageBytes) return std::unexpected("the update package is too large");
        on_event(Started{length});
        return {};
      },
      [&](std::string_view chunk) -> std::expected<void, std::string> {
        received += chunk.size();
        // Checked before writing, so the file never grows past the limit.
        if (received > kMaxPackageBytes) return std::unexpected("the update package is too large");
        if (auto written = write_all(file->get(), chunk); !written) return written;
        on_event(Progress{chunk.size()});
        return {};
      },
  };
  if (auto downloaded = http_get(offer.package.url, config.http, sink, std::move(stop)); !downloaded) {
    return std::unexpected("could not download the update: " + downloaded.error());
  }
  on_event(Finished{});

  // No rewind is needed after the download, as verify_file reads from offset 0 whatever the
  // descriptor's position.
  if (auto verified = verify_file(*key, *signature, file->get()); !verified) return verified;
  return install_package(file->get(), target);
}

}  // namespace ovek::updater
