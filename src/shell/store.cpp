/*
 * Keeps named JSON objects in memory and writes them to files in one folder. Each request first
 * resolves its store by name, which reads the file on first use; after that, reads and changes
 * work on the copy in memory. A change marks the store dirty and starts a timer, and the timer, an
 * explicit save or save_all does the writing.
 */
#include "shell/store.h"

#include "shell/config_file.h"
#include "util/path.h"

namespace ovek::shell {
namespace {

// A store is a plain file name inside the config folder, nothing more.
bool is_plain_file_name(const std::string& name) {
  // "ui.json" passes, "../ui.json" and "sub/ui.json" do not. A NUL would cut the name short once
  // it is used as a C path.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         !util::has_nul(name);
}

// A damaged file starts over empty; the next save replaces it.
lib::Json load_object(const std::filesystem::path& file) {
  const auto text = read_config_file(file);
  if (!text) return lib::Json::object();
  return parse_json_object(*text).value_or(lib::Json::object());
}

lib::Answer done(std::expected<void, std::string> result) {
  if (!result) return lib::Rejection{result.error()};
  return lib::Json(nullptr);
}

}  // namespace

StoreSet::~StoreSet() {
  // The timers hold raw pointers to the stores and must not outlive them. Nothing is written here,
  // so save_all has to come first if pending changes are to be kept.
  for (auto& [name, store] : stores_) {
    if (store->autosave_source != 0) g_source_remove(store->autosave_source);
  }
}

std::expected<StoreSet::Store*, std::string> StoreSet::store(const lib::Json& args) {
  const auto name = args.find("store");
  if (name == args.end() || !name->is_string() || !is_plain_file_name(name->get<std::string>())) {
    return std::unexpected("a store is named by a plain file name");
  }
  // Inserts an empty slot for a new name, after the name was checked. The stores sit behind
  // unique_ptr, so the pointer returned here stays valid as the map grows.
  auto& slot = stores_[name->get<std::string>()];
  if (!slot) {
    slot = std::make_unique<Store>();
    slot->owner = this;
    slot->file = folder_ / name->get<std::string>();
    slot->values = load_object(slot->file);
  }
  return slot.get();
}

std::expected<void, std::string> StoreSet::save(Store& store) {
  // This write covers what the pending timer would have saved.
  if (store.autosave_source != 0) {
    g_source_remove(store.autosave_source);
    store.autosave_source = 0;
  }
  // Invalid UTF-8 in a value is replaced; the default handler would throw.
  const std::string text = store.values.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  // On failure the store stays dirty, so save_all tries it again.
  if (auto written = write_private_file(store.file, text); !written) return written;
  store.dirty = false;
  return {};
}

gboolean StoreSet::on_autosave(gpointer data) {
  auto* store = static_cast<Store*>(data);
  // Cleared first, or save would remove the very source that is running.
  store->autosave_source = 0;
  if (auto saved = save(*store); !saved) g_warning("ovek: saving %s failed: %s", store->file.c_str(), saved.error().c_str());
  return G_SOURCE_REMOVE;
}

void StoreSet::save_all() {
  for (auto& [name, store] : stores_) {
    // A failed write is passed over so that the remaining stores still get their turn.
    if (store->dirty) (void)save(*store);
  }
}

void StoreSet::add_operations(FacilityTable& table) {
  table.emplace("plugin:store|load", answer_now([this](const lib::Json& args) -> lib::Answer {
                  auto found = store(args);
                  if (!found) return lib::Rejection{found.error()};
                  // Without a usable number the store keeps its present delay. A new delay counts
                  // from the next set, not for a timer already running.
                  if (const auto delay = args.find("autoSaveMs"); delay != args.end() && delay->is_number_unsigned()) {
                    (*found)->autosave_ms = delay->get<guint>();
                  }
                  return lib::Json(nullptr);
                }));
  table.emplace("plugin:store|get", answer_now([this](const lib::Json& args) -> lib::Answer {
                  auto found = store(args);
                  if (!found) return lib::Rejection{found.error()};
                  const auto key = args.find("key");
                  if (key == args.end() || !key->is_string()) return lib::Rejection{"get needs a key"};
                  const auto& values = (*found)->values;
                  const auto value = values.find(key->get<std::string>());
                  // A missing key and a stored null give the same answer.
                  return value == values.end() ? lib::Json(nullptr) : *value;
                }));
  table.emplace("plugin:store|set", answer_now([this](const lib::Json& args) -> lib::Answer {
                  auto found = store(args);
                  if (!found) return lib::Rejection{found.error()};
                  const auto key = args.find("key");
                  if (key == args.end() || !key->is_string()) return lib::Rejection{"set needs a key"};
                  Store& target = **found;
                  // A set without a value stores null and keeps the key. The check comes first
                  // because `args` is const, where indexing a missing key is undefined.
                  target.values[key->get<std::string>()] = args.contains("value") ? args["value"] : lib::Json(nullptr);
                  target.dirty = true;
                  // Each set restarts the wait: with the default of 100 ms, sets at 0, 60 and 120
                  // ms lead to one write at about 220 ms.
                  if (target.autosave_source != 0) g_source_remove(target.autosave_source);
                  target.autosave_source = g_timeout_add(target.autosave_ms, on_autosave, &target);
                  return lib::Json(nullptr);
                }));
  table.emplace("plugin:store|save", answer_now([this](const lib::Json& args) -> lib::Answer {
                  auto found = store(args);
                  if (!found) return lib::Rejection{found.error()};
                  return done(save(**found));
                }));
}

}  // namespace ovek::shell
