/*
 * Checks for updates and installs them without blocking the main loop. Both requests go through
 * run_in_worker, which does the slow part on a thread and brings the result back to the main loop,
 * where the facility's own state is read and changed. A found offer is kept under an id from the
 * shared resource table; the page passes that id back to install the offer or to close it. Work on
 * a thread uses copies and shared pointers instead of the facility's members.
 */
#include "shell/updater.h"

#include <glib.h>

#include <type_traits>
#include <utility>

#include "lib/args.h"

namespace ovek::shell {
namespace {

lib::Json offer_json(std::uint32_t handle, const updater::Offer& offer) {
  const auto optional_text = [](const std::optional<std::string>& text) {
    return text ? lib::Json(*text) : lib::Json(nullptr);
  };
  return lib::Json{{"rid", handle},
                   {"version", offer.version},
                   {"currentVersion", offer.current_version},
                   {"notes", optional_text(offer.notes)},
                   {"date", optional_text(offer.date)}};
}

lib::Json event_json(const updater::DownloadEvent& event) {
  return std::visit(
      [](const auto& report) -> lib::Json {
        using Report = std::decay_t<decltype(report)>;
        // The last branch takes whatever is neither Started nor Progress, so a new kind of event
        // needs a branch of its own or it would be reported as Finished. An unknown content length
        // is sent as null.
        if constexpr (std::is_same_v<Report, updater::Started>) {
          return {{"event", "Started"},
                  {"data", {{"contentLength", report.content_length ? lib::Json(*report.content_length) : lib::Json(nullptr)}}}};
        } else if constexpr (std::is_same_v<Report, updater::Progress>) {
          return {{"event", "Progress"}, {"data", {{"chunkLength", report.chunk_length}}}};
        } else {
          return {{"event", "Finished"}};
        }
      },
      event);
}

// Reads a named unsigned argument; the problem names it.
std::expected<std::uint32_t, std::string> handle_arg(const lib::Json& args, const char* name) {
  std::uint32_t value = 0;
  std::string problem;
  const auto field = args.find(name);
  // For an absent field read_arg is not called and `problem` stays empty, which the message turns
  // into "missing".
  if (field == args.end() || !lib::read_arg(*field, value, problem)) {
    return std::unexpected("invalid argument `" + std::string(name) + "`: " + (problem.empty() ? "missing" : problem));
  }
  return value;
}

}  // namespace

UpdaterFacility::UpdaterFacility(updater::UpdaterConfig config, std::filesystem::path program, lib::AppHandle& app,
                                 ResourceTable& resources)
    : config_(std::move(config)), program_(std::move(program)), app_(app), resources_(resources) {}

UpdaterFacility::~UpdaterFacility() {
  *alive_ = false;
  // All threads are asked to stop before the first is joined, so they wind down side by side.
  // Clearing the list then joins them, and completions still queued find `alive_` false.
  for (auto& worker : workers_) worker.request_stop();
  workers_.clear();
}

void UpdaterFacility::add_operations(FacilityTable& table) {
  table.emplace("plugin:updater|check", [this](const lib::Json&, Responder respond) { check(std::move(respond)); });
  table.emplace("plugin:updater|download_and_install", [this](const lib::Json& args, Responder respond) {
    download_and_install(args, std::move(respond));
  });
}

// `work` runs on the new thread and must not touch the facility; `done` runs on the main loop and
// may. When the facility is gone by then, `done` is not called and the request gets no answer.
template <typename Result>
void UpdaterFacility::run_in_worker(std::function<Result(std::stop_token)> work, std::function<void(Result)> done) {
  struct Completion {
    UpdaterFacility* facility;
    std::shared_ptr<bool> alive;
    std::list<std::jthread>::iterator worker;
    std::function<void(Result)> done;
    Result result;
  };
  // The empty entry comes first because the thread's closure needs its own position in the list.
  // List iterators stay valid while other workers come and go.
  const auto worker = workers_.emplace(workers_.end());
  *worker = std::jthread([this, alive = alive_, worker, work = std::move(work),
                          done = std::move(done)](std::stop_token stop) mutable {
    // The result is the last initializer, so the whole of `work` runs here, before anything is
    // handed to the main loop.
    auto* completion = new Completion{this, std::move(alive), worker, std::move(done), work(std::move(stop))};
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) {
          auto* completion = static_cast<Completion*>(data);
          // Tested through the shared flag, since `facility` may already dangle. The completion
          // itself is freed by the destroy function on either path.
          if (!*completion->alive) return G_SOURCE_REMOVE;
          completion->done(std::move(completion->result));
          // The thread has nothing left to do but return.
          completion->facility->workers_.erase(completion->worker);
          return G_SOURCE_REMOVE;
        },
        completion, [](gpointer data) { delete static_cast<Completion*>(data); });
  });
}

// Three outcomes: an error rejects, an empty optional answers null for no update, and an offer
// gets a handle.
void UpdaterFacility::check(Responder respond) {
  using Checked = std::expected<std::optional<updater::Offer>, std::string>;
  run_in_worker<Checked>([config = config_](std::stop_token stop) { return updater::check_for_update(config, std::move(stop)); },
                         [this, respond = std::move(respond)](Checked checked) {
                           if (!checked) {
                             respond(lib::Rejection{checked.error()});
                           } else if (!*checked) {
                             respond(lib::Json(nullptr));
                           } else {
                             const std::uint32_t handle = resources_.next_id();
                             auto offer = std::make_shared<const updater::Offer>(std::move(**checked));
                             // Stored and claimed before the answer, so the page can use or close
                             // the handle as soon as it learns of it.
                             offers_.emplace(handle, offer);
                             resources_.claim(handle, *this);
                             respond(offer_json(handle, *offer));
                           }
                         });
}

// The refusals all come before `installing_` is set, so none of them can leave it stuck. The offer
// stays listed after an attempt, whether it worked or not, until its handle is closed.
void UpdaterFacility::download_and_install(const lib::Json& args, Responder respond) {
  const auto handle = handle_arg(args, "rid");
  const auto channel_id = handle_arg(args, "onEvent");
  if (!handle || !channel_id) {
    respond(lib::Rejection{!handle ? handle.error() : channel_id.error()});
    return;
  }
  const auto offer = offers_.find(*handle);
  if (offer == offers_.end()) {
    respond(lib::Rejection{"the update offer is no longer available; check for updates again"});
    return;
  }
  if (installing_) {
    respond(lib::Rejection{"an update is already being installed"});
    return;
  }
  const auto target = updater::installed_target(program_);
  if (!target) {
    respond(lib::Rejection{target.error()});
    return;
  }
  installing_ = true;
  auto channel = app_.open_channel(lib::ChannelId{*channel_id});
  run_in_worker<lib::Answer>(
      [config = config_, offer = offer->second, target = *target, channel](std::stop_token stop) -> lib::Answer {
        const auto installed = updater::download_and_install(
            config, *offer, target, [&](const updater::DownloadEvent& event) { channel->send(event_json(event)); },
            std::move(stop));
        // Every report reaches the page before the answer does.
        channel->wait_handled();
        if (!installed) return lib::Rejection{installed.error()};
        return lib::Json(nullptr);
      },
      [this, respond = std::move(respond)](lib::Answer answer) {
        // Cleared before the answer, so a page that retries at once is not told an install is
        // still running.
        installing_ = false;
        respond(std::move(answer));
      });
}

lib::Answer UpdaterFacility::close_resource(std::uint32_t rid) {
  // Drops only this facility's share; a later install with this id is refused as no longer
  // available.
  offers_.erase(rid);
  return lib::Json(nullptr);
}

}  // namespace ovek::shell
