#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <stop_token>
#include <thread>

#include "lib/context.h"
#include "shell/facility.h"
#include "updater/updater.h"

namespace ovek::shell {

// The updater facility: check (answers an offer with a handle, or null),
// download_and_install (progress on a stream channel) and the release of an
// offer's handle. Network work runs on a worker thread per call; answers are
// given on the main thread.
class UpdaterFacility {
 public:
  UpdaterFacility(updater::UpdaterConfig config, std::filesystem::path program, lib::AppHandle& app);
  UpdaterFacility(const UpdaterFacility&) = delete;
  UpdaterFacility& operator=(const UpdaterFacility&) = delete;
  // Stops the transfers under way and waits for their threads.
  ~UpdaterFacility();

  // plugin:updater|check, plugin:updater|download_and_install, plugin:resources|close.
  void add_operations(FacilityTable& table);

 private:
  void check(Responder respond);
  void download_and_install(const lib::Json& args, Responder respond);
  lib::Answer release(const lib::Json& args);
  // Runs `work` on a new thread and hands its result to `done` on the main thread.
  template <typename Result>
  void run_in_worker(std::function<Result(std::stop_token)> work, std::function<void(Result)> done);

  const updater::UpdaterConfig config_;
  const std::filesystem::path program_;
  lib::AppHandle& app_;
  std::map<std::uint32_t, std::shared_ptr<const updater::Offer>> offers_;
  std::uint32_t next_handle_ = 1;
  bool installing_ = false;
  std::list<std::jthread> workers_;
  // Cleared when the facility goes, so answers still queued on the main loop are dropped.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ovek::shell
