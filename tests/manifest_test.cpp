/*
 * Checks the reading of an update manifest in its two steps. parse_manifest judges the JSON, the
 * version, the notes and the date; package_for then picks the entry for one platform and judges
 * only that. A broken platform list therefore passes the first step and is reported by the second.
 * Errors are compared word for word.
 */
#include "updater/manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace ovek::updater {
namespace {

TEST(Manifest, ReadsAReleaseAndItsPackage) {
  // A null `pub_date` counts as absent, not as a value of the wrong type.
  const auto manifest = parse_manifest(
      R"({"version": "v1.2.0", "notes": "Faster.", "pub_date": null, "platforms": {"linux-x86_64": {"url": "https://x/p", "signature": "c2ln"}}})");
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest->version, "v1.2.0");
  // The leading `v` stays in the version text but is dropped for comparison, so `v1.2.0` equals
  // 1.2.0.
  EXPECT_EQ(manifest->semantic_version, *parse_semantic_version("1.2.0"));
  EXPECT_EQ(manifest->notes, "Faster.");
  EXPECT_EQ(manifest->pub_date, std::nullopt);
  const auto package = package_for(*manifest, "linux-x86_64");
  ASSERT_TRUE(package) << package.error();
  EXPECT_EQ(package->url, "https://x/p");
  EXPECT_EQ(package->signature, "c2ln");
}

TEST(Manifest, ADamagedManifestIsAnError) {
  // The 100000 open brackets must end as an ordinary error, not exhaust the stack through deep
  // nesting. A number 1.2 is treated like a missing version, while the text "1.2" is read and then
  // refused for lacking its third part.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "the update manifest is not valid JSON"},
      {R"({"version": "1.2.0")", "the update manifest is not valid JSON"},
      {"{\"version\": \"1.2.0\xff\"}", "the update manifest is not valid JSON"},
      {std::string(100000, '['), "the update manifest is not valid JSON"},
      {R"(["1.2.0"])", "the update manifest is not valid: it is not a JSON object"},
      {"null", "the update manifest is not valid: it is not a JSON object"},
      {R"({"notes": "x"})", "the update manifest is not valid: it has no version"},
      {R"({"version": 1.2})", "the update manifest is not valid: it has no version"},
      {R"({"version": ["1.2.0"]})", "the update manifest is not valid: it has no version"},
      {R"({"version": "1.2"})", "the update manifest is not valid: \"1.2\" is not a semantic version"},
      {R"({"version": "1.2.0", "notes": 5})", "the update manifest is not valid: its notes or date are not text"},
      {R"({"version": "1.2.0", "pub_date": {}})", "the update manifest is not valid: its notes or date are not text"},
  };
  for (const auto& [text, error] : cases) {
    const auto manifest = parse_manifest(text);
    ASSERT_FALSE(manifest) << text;
    EXPECT_EQ(manifest.error(), error) << text;
  }
}

TEST(Manifest, ADamagedPackageEntryIsAnError) {
  // One message serves every malformed entry, whether the entry is no object, lacks a field or has
  // a field of the wrong type.
  const std::string needs = "the update manifest is not valid: the linux-x86_64 package needs a url and a signature";
  // The platforms must be an object keyed by platform name, so an array holding such an object is
  // refused. A well-formed list without the wanted platform gets a different message, which names
  // the version.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"("everything")", "the update manifest is not valid: it lists no platforms"},
      {R"([{"linux-x86_64": {}}])", "the update manifest is not valid: it lists no platforms"},
      {R"({"linux-aarch64": {"url": "https://x/p", "signature": "s"}})", "the update 1.2.0 has no package for linux-x86_64"},
      {R"({"linux-x86_64": "https://x/p"})", needs},
      {R"({"linux-x86_64": null})", needs},
      {R"({"linux-x86_64": {"url": 7, "signature": "s"}})", needs},
      {R"({"linux-x86_64": {"url": "https://x/p"}})", needs},
      {R"({"linux-x86_64": {"url": "https://x/p", "signature": ["s"]}})", needs},
  };
  for (const auto& [platforms, error] : cases) {
    const auto manifest = parse_manifest(R"({"version": "1.2.0", "platforms": )" + platforms + "}");
    // The manifest must parse even with these damaged platforms; a failure here would mean the
    // fault was reported in the wrong step.
    ASSERT_TRUE(manifest) << platforms << ": " << manifest.error();
    const auto package = package_for(*manifest, "linux-x86_64");
    ASSERT_FALSE(package) << platforms;
    EXPECT_EQ(package.error(), error) << platforms;
  }
}

}  // namespace
}  // namespace ovek::updater
