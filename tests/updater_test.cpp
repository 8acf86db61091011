/*
 * Runs the updater's check, download and install against a local HTTPS server and an installed
 * copy of the app in a temporary tree. The fixture serves a manifest and a signed package, and
 * tests spoil or replace parts of that setup before calling the updater. A check yields an offer,
 * which install() passes on to the download while recording its events. Two parameterised suites
 * pair a function that breaks the setup with the error text it must cause: one goes on to the
 * install, the other stops at the check.
 */
#include "updater/updater.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <functional>

#include "update_fixture.h"
#include "util/unique_fd.h"

namespace ovek::updater {
namespace {

using testing::Certificate;
using testing::InstalledApp;
using testing::SigningKey;
using testing::TempTree;
using testing::UpdateServer;

using Json = nlohmann::json;

// Release packages are named for their version and platform, and their signatures carry that name.
#define NEXT_PACKAGE "ovek-" OVEK_TEST_NEXT_VERSION "-linux-x86_64.tar.gz"

// A local HTTPS server with a release manifest, a signed package of the next
// version and an updater configured for them with short time-outs.
class Updater : public ::testing::Test {
 public:
  Updater() {
    tree.folder("site/ovek");
    // The package has to be on disk before the manifest is built, since the signature in the
    // manifest is made from this file.
    testing::write_next_package(site + "/" NEXT_PACKAGE);
    // An empty object gives no path special treatment. Tests replace it with entries keyed by
    // path, such as a "mode", a "status" or a "redirect".
    routes(Json::object());
    manifest({{"version", OVEK_TEST_NEXT_VERSION},
              {"notes", "Faster search.\nFewer bugs."},
              {"pub_date", "2026-12-01T10:00:00Z"},
              {"platforms", {{"linux-x86_64", package_entry("/" NEXT_PACKAGE, key.sign(site + "/" NEXT_PACKAGE))}}}});
    config.endpoint = server.url("/ovek/latest.json");
    config.public_key = key.public_key();
    config.current_version = OVEK_TEST_CURRENT_VERSION;
    config.target = "linux-x86_64";
    // The test server's certificate is accepted through this file alone: with the setting cleared,
    // the systemTrustAlone case expects a certificate error.
    config.http.ca_file = certificate.cert;
    config.http.connect_timeout = std::chrono::milliseconds(1000);
    // This limit ends the transfers that the server's "stall" mode leaves hanging, so those cases
    // finish quickly.
    config.http.stall_timeout = std::chrono::seconds(1);
  }

  // Builds the manifest entry for one platform. `path` starts with a slash and becomes a full
  // address on the test server; the signature goes in as given, so a case can pass a bad one.
  Json package_entry(const std::string& path, const std::string& signature) {
    return {{"url", server.url(path)}, {"signature", signature}};
  }
  // A manifest offering `version` with the package at `path` and its signature.
  void offer_package(const std::string& version, const std::string& path, const std::string& signature) {
    // The manifest written here has neither notes nor a date, which NotesMayBeAbsent relies on.
    manifest({{"version", version}, {"platforms", {{"linux-x86_64", package_entry(path, signature)}}}});
  }
  // Replaces the whole manifest, so fields set by the constructor are gone unless the caller
  // repeats them.
  void manifest(const Json& json) { testing::write_text(site + "/ovek/latest.json", json.dump()); }
  // Tests rewrite this file while the server is already running and expect the following requests
  // to obey it.
  void routes(const Json& json) { testing::write_text(site + "/routes.json", json.dump()); }

  // Flattens the three outcomes of a check into two: an error stays an error, an empty optional
  // becomes the error "no offer", and an offer is returned by value. Tests that must tell "up to
  // date" from a failure call check_for_update() themselves.
  std::expected<Offer, std::string> offer() {
    auto checked = check_for_update(config, {});
    if (!checked) return std::unexpected(testing::error_of(checked));
    if (!*checked) return std::unexpected("no offer");
    return **checked;
  }

  // Clears the events first, so that later assertions see those of this install alone.
  // installed_target() must have found the app, since its result is dereferenced without a test.
  std::expected<void, std::string> install(const Offer& offer) {
    events.clear();
    return download_and_install(config, offer, *installed_target(app.program),
                                [&](const DownloadEvent& event) { events.push_back(event); }, {});
  }

  // The check and the download both pass; the install is what fails.
  std::string install_error() {
    // The prefix shows which stage refused: a case that expects "check failed: " demands that the
    // check itself says no. A success comes back as "installed", which contains none of the
    // expected error texts, so an update that should have been refused fails the comparison.
    const auto found = offer();
    if (!found) return "check failed: " + testing::error_of(found);
    const auto installed = install(*found);
    return installed ? "installed" : testing::error_of(installed);
  }

  // Adds up the length of each chunk; get_if() yields null for the Started and Finished events,
  // which are passed over. A chunk length counts new bytes and not a running total, so the sum
  // must equal the package size.
  std::uint64_t progress_total() const {
    std::uint64_t total = 0;
    for (const auto& event : events) {
      if (const auto* progress = std::get_if<Progress>(&event)) total += progress->chunk_length;
    }
    return total;
  }

  // Members are built in this order and destroyed in reverse. The tree comes first because the
  // site, certificate, key and app are all made from it, and so it also outlives them.
  TempTree tree;
  std::string site = tree.folder("site");
  Certificate certificate{tree, "server"};
  SigningKey key{tree, "release"};
  // Takes the certificate by address, so the certificate must be declared above it and stay alive
  // as long as the server.
  UpdateServer server{site, &certificate};
  InstalledApp app{tree};
  UpdaterConfig config;
  std::vector<DownloadEvent> events;
};

// Uses the constructor's manifest unchanged. The line break in the notes is escaped by dump() and
// has to come back as a real one.
TEST_F(Updater, ANewerVersionIsOfferedWithItsNotes) {
  const auto found = offer();
  ASSERT_TRUE(found) << testing::error_of(found);
  EXPECT_EQ(found->version, OVEK_TEST_NEXT_VERSION);
  EXPECT_EQ(found->current_version, OVEK_TEST_CURRENT_VERSION);
  EXPECT_EQ(found->notes, "Faster search.\nFewer bugs.");
  EXPECT_EQ(found->date, "2026-12-01T10:00:00Z");
  EXPECT_EQ(found->package.url, server.url("/" NEXT_PACKAGE));
}

// In semantic versioning a pre-release ranks below the release with the same numbers, so
// 0.4.0-rc.1 comes before 0.4.0 and must not be offered to someone who has that release.
TEST_F(Updater, TheSameOrAnOlderVersionIsUpToDate) {
  for (const char* version : {OVEK_TEST_CURRENT_VERSION, "0.3.9", "0.4.0-rc.1"}) {
    // Up to date needs no package entry.
    manifest({{"version", version}});
    const auto checked = check_for_update(config, {});
    ASSERT_TRUE(checked) << testing::error_of(checked);
    // A successful result holding an empty optional means "up to date"; an error would have
    // stopped the test on the line before.
    EXPECT_FALSE(*checked) << version;
  }
}

TEST_F(Updater, NotesMayBeAbsent) {
  offer_package(OVEK_TEST_NEXT_VERSION, "/" NEXT_PACKAGE, key.sign(site + "/" NEXT_PACKAGE));
  const auto found = offer();
  ASSERT_TRUE(found) << testing::error_of(found);
  // Missing notes are passed on as nullopt, distinct from an empty text.
  EXPECT_EQ(found->notes, std::nullopt);
}

// The signature carries the file name without the "v". If the expected name were built from the
// raw version, "v1.2.3-rc.1" would give "ovek-v1.2.3-rc.1-..." and a rightly signed package would
// be refused.
TEST_F(Updater, AVersionWithALeadingVNamesThePackageWithoutIt) {
  EXPECT_EQ(package_file_name("v1.2.3-rc.1", "linux-x86_64"), "ovek-1.2.3-rc.1-linux-x86_64.tar.gz");
  offer_package("v" OVEK_TEST_NEXT_VERSION, "/" NEXT_PACKAGE, key.sign(site + "/" NEXT_PACKAGE));
  EXPECT_EQ(install_error(), "installed");
}

TEST_F(Updater, ReportsTheDownloadAndInstallsWithAndWithoutContentLength) {
  const auto size = std::filesystem::file_size(site + "/" NEXT_PACKAGE);
  for (const bool announced : {true, false}) {
    // The first round uses the server's normal answer, the second one without a Content-Length.
    // The second install runs on top of the first.
    routes(announced ? Json::object() : Json{{"/" NEXT_PACKAGE, {{"mode", "no-length"}}}});
    const auto found = offer();
    ASSERT_TRUE(found) << testing::error_of(found);
    const auto installed = install(*found);
    ASSERT_TRUE(installed) << testing::error_of(installed);

    // The least possible sequence is Started, one Progress and Finished.
    ASSERT_GE(events.size(), 3u);
    ASSERT_TRUE(std::holds_alternative<Started>(events.front()));
    // An unannounced length has to be reported as nullopt, not as zero, while the progress sum
    // below must still reach the full size.
    EXPECT_EQ(std::get<Started>(events.front()).content_length, announced ? std::optional(size) : std::nullopt);
    EXPECT_TRUE(std::holds_alternative<Finished>(events.back()));
    EXPECT_EQ(progress_total(), size);
    EXPECT_EQ(testing::read_text(app.folder + "/browser/index.html"), "new interface");
    // Holds after a success as it does after a refusal: an install leaves nothing behind beside
    // the app's folder.
    EXPECT_TRUE(app.siblings().empty());
  }
}

// One way to spoil an update that would otherwise install. `arrange` runs after the fixture's
// constructor and changes what that set up; the fixture's members are public so that these plain
// lambdas can reach them.
struct Refusal {
  // Becomes part of the test's name, so it must be unique in its table and free of spaces and
  // punctuation.
  const char* name;
  std::function<void(Updater&)> arrange;
  // Looked for anywhere in the message, so a case can name just the telling part.
  const char* error;
  // Refused from the signature alone, before any byte of the package is fetched.
  bool before_download = false;
};

// Names the case in test listings.
void PrintTo(const Refusal& value, std::ostream* out) { *out << value.name; }

// Each failure ends in an error with the installed folder untouched.
class UpdaterFailure : public Updater, public ::testing::WithParamInterface<Refusal> {};

TEST_P(UpdaterFailure, IsRefusedAndNothingIsInstalled) {
  GetParam().arrange(*this);
  // Taken after arrange() and before the install, so that whatever differs later was done by the
  // updater.
  const std::string before = app.snapshot();
  const std::string error = install_error();
  EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
  EXPECT_EQ(app.snapshot(), before);
  EXPECT_TRUE(app.siblings().empty());
  // No event at all is allowed here, not even Started, which shows that the refusal came before
  // the transfer.
  if (GetParam().before_download) {
    EXPECT_TRUE(events.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdaterFailure,
    ::testing::Values(
        Refusal{"badSignature",
                [](Updater& u) {
                  // The other file has the same name in another folder. The name in the signature
                  // therefore fits, and the contents alone give the mismatch, which shows once the
                  // package has been downloaded.
                  const std::string other = u.tree.file("elsewhere/" NEXT_PACKAGE, "another file");
                  u.offer_package(OVEK_TEST_NEXT_VERSION, "/" NEXT_PACKAGE, u.key.sign(other));
                },
                "the update's signature does not match the downloaded package"},
        Refusal{"wrongKeyId",
                [](Updater& u) {
                  // The signature is made properly over the right file, so the key is the one
                  // thing that differs.
                  const SigningKey other(u.tree, "other");
                  u.offer_package(OVEK_TEST_NEXT_VERSION, "/" NEXT_PACKAGE, other.sign(u.site + "/" NEXT_PACKAGE));
                },
                "the update was signed with another key", true},
        Refusal{"oldPackageUnderANewerVersion",
                [](Updater& u) {
                  // The signature is valid for these bytes, but it names the current version's
                  // package while the manifest promises the next version. Without the comparison
                  // of names, an old release could be passed off as a new one.
                  const std::string old_package = u.site + "/ovek-" OVEK_TEST_CURRENT_VERSION "-linux-x86_64.tar.gz";
                  testing::write_next_package(old_package);
                  u.offer_package(OVEK_TEST_NEXT_VERSION, "/ovek-" OVEK_TEST_CURRENT_VERSION "-linux-x86_64.tar.gz",
                                  u.key.sign(old_package));
                },
                "the update's signature is for ovek-" OVEK_TEST_CURRENT_VERSION "-linux-x86_64.tar.gz, not for " NEXT_PACKAGE,
                true},
        Refusal{"genuinePackageReplayedAsAFarNewerVersion",
                [](Updater& u) { u.offer_package("99.0.0", "/" NEXT_PACKAGE, u.key.sign(u.site + "/" NEXT_PACKAGE)); },
                "the update's signature is for " NEXT_PACKAGE ", not for ovek-99.0.0-linux-x86_64.tar.gz", true},
        Refusal{"otherPlatformsPackage",
                [](Updater& u) {
                  // Right version and key, wrong platform: the name in the signature has to match
                  // the configured target too.
                  const std::string arm = u.site + "/ovek-" OVEK_TEST_NEXT_VERSION "-linux-aarch64.tar.gz";
                  testing::write_next_package(arm);
                  u.offer_package(OVEK_TEST_NEXT_VERSION, "/ovek-" OVEK_TEST_NEXT_VERSION "-linux-aarch64.tar.gz", u.key.sign(arm));
                },
                "the update's signature is for ovek-" OVEK_TEST_NEXT_VERSION "-linux-aarch64.tar.gz, not for " NEXT_PACKAGE,
                true},
        Refusal{"trustedCommentWithoutFileName",
                [](Updater& u) {
                  // Minisign's -t option replaces the default trusted comment, which is where the
                  // file name would stand.
                  u.offer_package(OVEK_TEST_NEXT_VERSION, "/" NEXT_PACKAGE,
                                  u.key.sign(u.site + "/" NEXT_PACKAGE, {"-t", "release " OVEK_TEST_NEXT_VERSION}));
                },
                "the update's signature is for no single package file, not for " NEXT_PACKAGE, true},
        Refusal{"legacySignature",
                [](Updater& u) {
                  u.offer_package(OVEK_TEST_NEXT_VERSION, "/" NEXT_PACKAGE, u.key.sign(u.site + "/" NEXT_PACKAGE, {"-l"}));
                },
                "the update's signature is in minisign's legacy form; only pre-hashed signatures are accepted", true},
        Refusal{"truncatedPackage", [](Updater& u) { u.routes({{"/" NEXT_PACKAGE, {{"mode", "truncate"}}}}); },
                "could not download the update: transfer closed with"},
        Refusal{"tamperedPackage",
                [](Updater& u) {
                  // Flips one bit in the middle and keeps the length, so the transfer completes
                  // and the signature has to catch the change. The manifest still holds the
                  // signature made over the original bytes.
                  std::string bytes = testing::read_text(u.site + "/" NEXT_PACKAGE);
                  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x01);
                  testing::write_text(u.site + "/" NEXT_PACKAGE, bytes);
                },
                "the update's signature does not match the downloaded package"},
        Refusal{"packageOverPlainHttp",
                [](Updater& u) {
                  // The "check failed: " prefix in the expected text means that the address is
                  // refused before anything is offered. The placeholder signature plays no part.
                  u.manifest({{"version", OVEK_TEST_NEXT_VERSION},
                              {"platforms", {{"linux-x86_64", {{"url", "http://127.0.0.1:1/" NEXT_PACKAGE}, {"signature", "x"}}}}}});
                },
                "check failed: the address of the update package must use HTTPS: http://127.0.0.1:1/" NEXT_PACKAGE},
        Refusal{"packageRedirectedToPlainHttp",
                [](Updater& u) { u.routes({{"/" NEXT_PACKAGE, {{"redirect", "http://127.0.0.1:1/" NEXT_PACKAGE}}}}); },
                "could not download the update: only HTTPS addresses are allowed"},
        Refusal{"packageMissing", [](Updater& u) { u.routes({{"/" NEXT_PACKAGE, {{"status", 404}}}}); },
                "could not download the update: The requested URL returned error: 404"},
        Refusal{"packageStalls", [](Updater& u) { u.routes({{"/" NEXT_PACKAGE, {{"mode", "stall"}}}}); },
                "could not download the update: Operation too slow"},
        Refusal{"noPackageForThisPlatform",
                [](Updater& u) { u.manifest({{"version", OVEK_TEST_NEXT_VERSION}, {"platforms", {{"darwin-aarch64", u.package_entry("/x", "y")}}}}); },
                "check failed: the update " OVEK_TEST_NEXT_VERSION " has no package for linux-x86_64"},
        Refusal{"signatureNotMinisign",
                [](Updater& u) { u.offer_package(OVEK_TEST_NEXT_VERSION, "/" NEXT_PACKAGE, "bm90IGEgc2lnbmF0dXJl"); },
                "the update's signature is not a minisign signature", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The counterpart of Refusal for errors that must come from the check, before there is an offer to
// install.
struct CheckFailure {
  const char* name;
  std::function<void(Updater&)> arrange;
  const char* error;
};

// Names the case in test listings.
void PrintTo(const CheckFailure& value, std::ostream* out) { *out << value.name; }

class UpdaterCheckFails : public Updater, public ::testing::WithParamInterface<CheckFailure> {};

TEST_P(UpdaterCheckFails, WithAClearError) {
  GetParam().arrange(*this);
  // Calls the check directly, because offer() would also turn "up to date" into an error and so
  // hide a check that wrongly succeeds.
  const auto checked = check_for_update(config, {});
  ASSERT_FALSE(checked);
  EXPECT_NE(testing::error_of(checked).find(GetParam().error), std::string::npos) << testing::error_of(checked);
}

// The broken JSON is written with write_text(), since manifest() goes through dump() and can
// produce only valid JSON. "1.0" fails for want of its third number.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdaterCheckFails,
    ::testing::Values(
        CheckFailure{"manifestNotJson", [](Updater& u) { testing::write_text(u.site + "/ovek/latest.json", "{\"version\": "); },
                     "the update manifest is not valid JSON"},
        CheckFailure{"manifestWithoutVersion", [](Updater& u) { u.manifest({{"notes", "x"}}); },
                     "the update manifest is not valid: it has no version"},
        CheckFailure{"versionNotSemantic", [](Updater& u) { u.manifest({{"version", "1.0"}}); },
                     "the update manifest is not valid: \"1.0\" is not a semantic version"},
        CheckFailure{"plainHttpEndpoint",
                     [](Updater& u) { u.config.endpoint = "http://127.0.0.1:1/ovek/latest.json"; },
                     "the update address must use HTTPS: http://127.0.0.1:1/ovek/latest.json"},
        CheckFailure{"endpointRedirectedToPlainHttp",
                     [](Updater& u) { u.routes({{"/ovek/latest.json", {{"redirect", "http://127.0.0.1:1/latest.json"}}}}); },
                     "could not fetch the update manifest: only HTTPS addresses are allowed"},
        CheckFailure{"untrustedCertificate",
                     [](Updater& u) { u.config.http.ca_file = Certificate(u.tree, "stranger").cert; },
                     "could not fetch the update manifest: SSL certificate problem"},
        CheckFailure{"systemTrustAlone", [](Updater& u) { u.config.http.ca_file.clear(); },
                     "could not fetch the update manifest: SSL certificate problem"},
        CheckFailure{"manifestStalls", [](Updater& u) { u.routes({{"/ovek/latest.json", {{"mode", "stall"}}}}); },
                     "could not fetch the update manifest: Operation too slow"},
        CheckFailure{"noUpdateAddress", [](Updater& u) { u.config.endpoint.clear(); },
                     "this build of Ovek has no update address"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Updater, AServerThatNeverAnswersEndsInATimeOut) {
  // Connections are queued by the system but never taken, so not even the
  // TLS handshake gets an answer.
  util::UniqueFd listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // The port stays zero, which lets the system pick a free one.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener.get(), 4), 0);
  socklen_t length = sizeof address;
  // The chosen port is known only after bind(), so it is read back here, in network byte order,
  // for the address below.
  getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length);
  config.endpoint = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/ovek/latest.json";

  const auto checked = check_for_update(config, {});
  ASSERT_FALSE(checked);
  EXPECT_TRUE(testing::error_of(checked).starts_with("could not fetch the update manifest:")) << testing::error_of(checked);
  // curl says "Connection timed out" or, during the handshake, "SSL connection timeout".
  EXPECT_TRUE(testing::error_of(checked).find("timed out") != std::string::npos ||
              testing::error_of(checked).find("timeout") != std::string::npos)
      << testing::error_of(checked);
}

TEST_F(Updater, AStopRequestEndsATransferAtOnce) {
  routes({{"/ovek/latest.json", {{"mode", "stall"}}}});
  // Raised far above the 200 ms of the stopper thread, so that the stop request ends the transfer
  // and not the stall limit.
  config.http.stall_timeout = std::chrono::seconds(60);
  std::stop_source stop;
  // Declared after the stop source, so the thread is joined before the source it uses is
  // destroyed.
  std::jthread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.request_stop();
  });
  const auto checked = check_for_update(config, stop.get_token());
  ASSERT_FALSE(checked);
  EXPECT_EQ(testing::error_of(checked), "could not fetch the update manifest: the transfer was cancelled");
}

TEST_F(Updater, NothingIsDownloadedWithABadKeyConfigured) {
  const auto found = offer();
  ASSERT_TRUE(found);
  // Changed after the offer was made, so the install is what meets the bad key. It must refuse
  // before it reports a single event.
  config.public_key = "not a key";
  const auto installed = install(*found);
  EXPECT_EQ(testing::error_of(installed), "the updater's public key is not a minisign public key");
  EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace ovek::updater
