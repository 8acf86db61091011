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
#include "shell/resources.h"
#include "updater/updater.h"

namespace ovek::shell {

// The updater facility: check (answers an offer with a handle, or null) and
// download_and_install (progress on a stream channel); an offer's handle is
// released through the resource table. Network work runs on a worker thread
// per call; answers are given on the main thread.
class UpdaterFacility : public ResourceTable::Owner {
 public:
  UpdaterFacility(updater::UpdaterConfig config, std::filesystem::path program, lib::AppHandle& app,
                  ResourceTable& resources);
  UpdaterFacility(const UpdaterFacility&) = delete;
  UpdaterFacility& operator=(const UpdaterFacility&) = delete;
  // Stops the transfers under way and waits for their threads.
  ~UpdaterFacility() override;

  // plugin:updater|check, plugin:updater|download_and_install.
  void add_operations(FacilityTable& table);

  lib::Answer close_resource(std::uint32_t rid) override;

 private:
  void check(Responder respond);
  void download_and_install(const lib::Json& args, Responder respond);
  // Runs `work` on a new thread and hands its result to `done` on the main thread.
  template <typename Result>
  void run_in_worker(std::function<Result(std::stop_token)> work, std::function<void(Result)> done);

  const updater::UpdaterConfig config_;
  const std::filesystem::path program_;
  lib::AppHandle& app_;
  ResourceTable& resources_;
  std::map<std::uint32_t, std::shared_ptr<const updater::Offer>> offers_;
  bool installing_ = false;
  std::list<std::jthread> workers_;
  // Cleared when the facility goes, so answers still queued on the main loop are dropped.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ovek::shell
