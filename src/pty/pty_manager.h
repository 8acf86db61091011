#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ovek/errors.h"
#include "pty/spawn.h"
#include "util/unique_fd.h"

namespace ovek::pty {

// Takes one session message ("shell", "data", then one "exit") and answers
// false once nobody receives them any more. It may wait while the receiver
// is behind.
using EventSink = std::function<bool(const nlohmann::ordered_json&)>;

// How much written input one session holds while its terminal takes none.
inline constexpr std::size_t kInputQueueLimitBytes = 16 << 20;

struct PtySessionInfo {
  std::uint32_t id = 0;
  std::string shell;
};

nlohmann::ordered_json to_json(const PtySessionInfo& info);

// The terminal sessions of the process. Each session has one reader thread
// that streams the shell's output to its sink until the output ends.
class PtyManager {
 public:
  PtyManager();
  PtyManager(const PtyManager&) = delete;
  PtyManager& operator=(const PtyManager&) = delete;
  // Hangs up every shell as a closing terminal does and waits for every
  // reader thread; a shell that outlives the hang-up is killed.
  ~PtyManager();

  Result<std::uint32_t> create(TerminalSize size, const std::optional<std::string>& cwd,
                               const std::optional<std::string>& shell, EventSink sink);
  // Never waits for the terminal: what it cannot take now is queued, and the
  // session's reader passes it on in order as the terminal takes more. A
  // write that, with the input still queued, exceeds kInputQueueLimitBytes
  // is refused whole: "write failed: No buffer space available (os error 105)".
  Result<void> write(std::uint32_t id, std::string_view data);
  Result<void> resize(std::uint32_t id, TerminalSize size);
  // Sends SIGHUP and closes the session's terminal, dropping its queued
  // input; its reader then hangs the terminal up and ends the shell as
  // shutdown does.
  Result<void> kill(std::uint32_t id);
  std::vector<PtySessionInfo> list();

 private:
  struct Table;
  struct Reader;
  void join_finished_readers();

  std::shared_ptr<Table> table_;
  std::atomic<std::uint32_t> next_id_{1};
  std::map<std::uint32_t, std::thread> readers_;
};

}  // namespace ovek::pty
