/*
 * Builds the configuration text compiled into the program and turns such a text into a checked
 * AppConfig. The fixed part is a JSON literal, to which the version and updater settings are added
 * on first use. Both halves must agree on the key names, since parsing requires each one that it
 * reads.
 */
#include "lib/config.h"

#include <nlohmann/json.hpp>

#include "lib/version.h"

namespace ovek::lib {
namespace {

constexpr std::string_view kConfig = R"json({
  "productName": "Ovek",
  "identifier": "app.ovek.Ovek",
  "dataFolderName": "ovek",
  "mainWindow": {"label": "main", "title": "Ovek", "entry": "index.html", "width": 1100, "height": 760}
})json";

}  // namespace

std::string_view embedded_config() {
  // The version and the updater's settings are build settings.
  static const std::string text = [] {
    // ordered_json keeps the literal's key order and puts the added keys after it.
    auto config = nlohmann::ordered_json::parse(kConfig);
    config["version"] = app_version();
    config["updater"] = {{"endpoint", OVEK_UPDATER_ENDPOINT},
                         {"pubkey", OVEK_UPDATER_PUBLIC_KEY},
                         {"caFile", OVEK_UPDATER_CA_FILE}};
    return config.dump(2);
  }();
  // The returned view points into the static string, so it stays valid after the call.
  return text;
}

Result<AppConfig> materialise_config(std::string_view text) {
  try {
    const auto json = nlohmann::json::parse(text);
    // at() throws for a missing key and get() for a wrong type, so both end in the catch below, as
    // malformed text does. Unknown keys are ignored.
    const auto& window = json.at("mainWindow");
    const auto& updater = json.at("updater");
    AppConfig config{
        .product_name = json.at("productName").get<std::string>(),
        .version = json.at("version").get<std::string>(),
        .identifier = json.at("identifier").get<std::string>(),
        .data_folder_name = json.at("dataFolderName").get<std::string>(),
        .main_window = {.label = window.at("label").get<std::string>(),
                        .title = window.at("title").get<std::string>(),
                        .entry = window.at("entry").get<std::string>(),
                        .width = window.at("width").get<int>(),
                        .height = window.at("height").get<int>()},
        .updater = {.endpoint = updater.at("endpoint").get<std::string>(),
                    .public_key = updater.at("pubkey").get<std::string>(),
                    .ca_file = updater.at("caFile").get<std::string>()},
    };
    // Zero and negative sizes are valid integers to the parser, so they need a check of their own.
    if (config.main_window.width <= 0 || config.main_window.height <= 0) {
      return std::unexpected("the main window's size must be positive");
    }
    return config;
  } catch (const nlohmann::json::exception& failure) {
    return std::unexpected(failure.what());
  }
}

}  // namespace ovek::lib
