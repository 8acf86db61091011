#pragma once

#include <filesystem>
#include <expected>
#include <map>
#include <memory>
#include <string>

#include <glib.h>

#include "shell/facility.h"

namespace ovek::shell {

// The persistent key-value stores of the interface: one JSON object per
// file in the app's config folder, saved atomically a little after changes.
class StoreSet {
 public:
  explicit StoreSet(std::filesystem::path folder) : folder_(std::move(folder)) {}
  StoreSet(const StoreSet&) = delete;
  StoreSet& operator=(const StoreSet&) = delete;
  ~StoreSet();

  // load, get, set, save.
  void add_operations(FacilityTable& table);
  // Writes every store with unsaved changes (at quit).
  void save_all();

 private:
  struct Store {
    StoreSet* owner = nullptr;
    std::filesystem::path file;
    lib::Json values = lib::Json::object();
    guint autosave_ms = 100;
    guint autosave_source = 0;
    bool dirty = false;
  };

  // The named store, loaded on first use; a bad name is refused.
  std::expected<Store*, std::string> store(const lib::Json& args);
  static std::expected<void, std::string> save(Store& store);
  static gboolean on_autosave(gpointer store);

  std::filesystem::path folder_;
  std::map<std::string, std::unique_ptr<Store>> stores_;
};

}  // namespace ovek::shell
