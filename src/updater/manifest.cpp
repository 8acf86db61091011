/*
 * Reads the update manifest's JSON and finds the package for one platform in it. parse_manifest()
 * checks the version, notes and date but copies the platforms as they are; package_for() checks
 * them later, and only the entry for its target. A broken entry for another platform therefore
 * does not stop an update.
 */
#include "updater/manifest.h"

#include <nlohmann/json.hpp>

namespace ovek::updater {
namespace {

constexpr std::string_view kInvalid = "the update manifest is not valid";

// Missing and null both mean no text. A wrong type sets `malformed`, which is never reset here, so
// one flag can serve several calls.
std::optional<std::string> optional_text(const nlohmann::json& object, const char* name, bool& malformed) {
  const auto field = object.find(name);
  if (field == object.end() || field->is_null()) return std::nullopt;
  if (!field->is_string()) {
    malformed = true;
    return std::nullopt;
  }
  return field->get<std::string>();
}

}  // namespace

std::expected<Manifest, std::string> parse_manifest(std::string_view text) {
  // The false turns off exceptions: bad input gives a discarded value, tested next.
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded()) return std::unexpected("the update manifest is not valid JSON");
  if (!json.is_object()) return std::unexpected(std::string(kInvalid) + ": it is not a JSON object");
  const auto version = json.find("version");
  if (version == json.end() || !version->is_string()) {
    return std::unexpected(std::string(kInvalid) + ": it has no version");
  }
  Manifest manifest;
  manifest.version = version->get<std::string>();
  const auto semantic = parse_semantic_version(manifest.version);
  if (!semantic) {
    return std::unexpected(std::string(kInvalid) + ": \"" + manifest.version + "\" is not a semantic version");
  }
  manifest.semantic_version = *semantic;
  bool malformed = false;
  manifest.notes = optional_text(json, "notes", malformed);
  manifest.pub_date = optional_text(json, "pub_date", malformed);
  if (malformed) return std::unexpected(std::string(kInvalid) + ": its notes or date are not text");
  // Without this field the manifest is still accepted and platforms keeps its initial value;
  // package_for() rejects whatever is not an object.
  if (const auto platforms = json.find("platforms"); platforms != json.end()) manifest.platforms = *platforms;
  return manifest;
}

std::expected<PackageRef, std::string> package_for(const Manifest& manifest, std::string_view target) {
  const auto& platforms = manifest.platforms;
  if (!platforms.is_object()) {
    return std::unexpected(std::string(kInvalid) + ": it lists no platforms");
  }
  const auto entry = platforms.find(std::string(target));
  if (entry == platforms.end()) {
    return std::unexpected("the update " + manifest.version + " has no package for " + std::string(target));
  }
  // find() may only be trusted on an object, so other kinds of entry get end() for both. The test
  // below compares with end() before it looks at a value.
  const auto url = entry->is_object() ? entry->find("url") : entry->end();
  const auto signature = entry->is_object() ? entry->find("signature") : entry->end();
  if (!entry->is_object() || url == entry->end() || !url->is_string() || signature == entry->end() ||
      !signature->is_string()) {
    return std::unexpected(std::string(kInvalid) + ": the " + std::string(target) +
                           " package needs a url and a signature");
  }
  return PackageRef{url->get<std::string>(), signature->get<std::string>()};
}

}  // namespace ovek::updater
