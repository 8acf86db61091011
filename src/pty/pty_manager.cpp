#include "pty/pty_manager.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <mutex>
#include <system_error>

#include "shell_integration/shell_integration.h"
#include "util/os_error.h"
#include "util/utf8.h"

namespace ovek::pty {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::size_t kReadSize = 8192;
// How long a shell may take to end after its terminal was hung up.
constexpr int kHangUpGraceMs = 3000;

struct Session {
  std::string shell;
  util::UniqueFd master;   // writes and resizes; closed when the session leaves the table
  pid_t pid = -1;          // never reaped while the session is in the table, so signals reach the shell
  util::UniqueFd hang_up;  // closing it tells the reader the terminal is being closed
};

Json shell_message(const shell_integration::ShellEvent& event) {
  return {{"type", "shell"}, {"event", shell_integration::to_json(event)}};
}

Json data_message(std::string_view bytes) { return {{"type", "data"}, {"data", util::utf8_lossy(bytes)}}; }

Json exit_message(std::optional<std::uint32_t> code) {
  return {{"type", "exit"}, {"code", code ? Json(*code) : Json(nullptr)}};
}

// Which of `fds` became ready; -1 when waiting failed or timed out.
int wait_ready(std::initializer_list<int> fds, int timeout_ms) {
  std::vector<pollfd> polled;
  for (const int fd : fds) polled.push_back({fd, POLLIN, 0});
  while (true) {
    const int ready = poll(polled.data(), polled.size(), timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return -1;
    for (std::size_t i = 0; i < polled.size(); ++i) {
      if (polled[i].revents != 0) return static_cast<int>(i);
    }
  }
}

// What a closing terminal gives: SIGHUP (and SIGCONT for stopped jobs) to the
// shell's process group and to the terminal's foreground process group.
void hang_up(pid_t shell, int master_fd) {
  ::kill(-shell, SIGHUP);
  ::kill(-shell, SIGCONT);
  if (const pid_t foreground = tcgetpgrp(master_fd); foreground > 0 && foreground != shell) {
    ::kill(-foreground, SIGHUP);
    ::kill(-foreground, SIGCONT);
  }
}

std::optional<std::uint32_t> reap(pid_t pid) {
  int status = 0;
  pid_t done = 0;
  do {
    done = waitpid(pid, &status, 0);
  } while (done < 0 && errno == EINTR);
  if (done < 0) return std::nullopt;
  if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
  return 1;
}

}  // namespace

struct PtyManager::Table {
  std::mutex mutex;
  std::map<std::uint32_t, Session> sessions;
  std::vector<std::uint32_t> finished;  // readers that have ended, to be joined

  void erase(std::uint32_t id) {
    std::lock_guard hold(mutex);
    sessions.erase(id);
  }
};

// The reader thread of one session: owns the reading end of the terminal and
// the shell process, and is the only one that reaps it.
struct PtyManager::Reader {
  std::shared_ptr<Table> table;
  std::uint32_t id;
  util::UniqueFd terminal;
  util::UniqueFd hung_up;  // readable once the session left the table by pty_kill or shutdown
  pid_t pid;
  util::UniqueFd process;
  EventSink sink;
  bool listening = true;

  void send(const Json& message) {
    if (listening) listening = sink(message);
  }

  void operator()() {
    const bool stopping = stream_output() || wait_ready({process.get(), hung_up.get()}, -1) != 0;
    if (stopping) hang_up(pid, terminal.get());
    // Out of the table before the shell is reaped: nothing signals a reused pid.
    table->erase(id);
    terminal.reset();
    if (stopping && wait_ready({process.get()}, kHangUpGraceMs) != 0) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
    }
    send(exit_message(reap(pid)));
    std::lock_guard hold(table->mutex);
    table->finished.push_back(id);
  }

  // Sends the output until it ends; answers true when hung up instead.
  bool stream_output() {
    shell_integration::ShellIntegration parser;
    std::string buffer(kReadSize, '\0');
    while (true) {
      const int ready = wait_ready({terminal.get(), hung_up.get()}, -1);
      if (ready != 0) return ready == 1;
      const ssize_t count = read(terminal.get(), buffer.data(), buffer.size());
      if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      // End of output; once the shell and its children are gone the terminal reports EIO.
      if (count <= 0) return false;
      const std::string_view bytes(buffer.data(), static_cast<std::size_t>(count));
      for (const auto& event : parser.feed(bytes)) send(shell_message(event));
      send(data_message(bytes));
    }
  }
};

Json to_json(const PtySessionInfo& info) { return {{"id", info.id}, {"shell", info.shell}}; }

PtyManager::PtyManager() : table_(std::make_shared<Table>()) {}

PtyManager::~PtyManager() {
  std::map<std::uint32_t, Session> closing;
  {
    std::lock_guard hold(table_->mutex);
    closing.swap(table_->sessions);
  }
  closing.clear();
  for (auto& [id, reader] : readers_) reader.join();
}

void PtyManager::join_finished_readers() {
  std::vector<std::uint32_t> finished;
  {
    std::lock_guard hold(table_->mutex);
    finished.swap(table_->finished);
  }
  for (const auto id : finished) {
    if (auto reader = readers_.find(id); reader != readers_.end()) {
      reader->second.join();
      readers_.erase(reader);
    }
  }
}

Result<std::uint32_t> PtyManager::create(TerminalSize size, const std::optional<std::string>& cwd,
                                         const std::optional<std::string>& shell, EventSink sink) {
  join_finished_readers();
  auto spawned = spawn_shell(choose_shell(shell), size, cwd);
  if (!spawned) return std::unexpected(std::move(spawned.error()));
  const int terminal = fcntl(spawned->master.get(), F_DUPFD_CLOEXEC, 0);
  int hang_up_ends[2];
  if (terminal < 0 || pipe2(hang_up_ends, O_CLOEXEC) != 0) {
    const int error_number = errno;
    if (terminal >= 0) close(terminal);
    ::kill(spawned->pid, SIGKILL);
    reap(spawned->pid);
    return fail("clone_reader failed", util::os_error_text(error_number));
  }
  const std::uint32_t id = next_id_.fetch_add(1);
  const pid_t pid = spawned->pid;
  {
    std::lock_guard hold(table_->mutex);
    table_->sessions.emplace(id, Session{spawned->shell, std::move(spawned->master), pid,
                                         util::UniqueFd(hang_up_ends[1])});
  }
  try {
    readers_.emplace(id, std::thread(Reader{table_, id, util::UniqueFd(terminal), util::UniqueFd(hang_up_ends[0]), pid,
                                            std::move(spawned->process), std::move(sink)}));
  } catch (const std::system_error& failure) {
    table_->erase(id);
    ::kill(-pid, SIGKILL);
    reap(pid);
    return fail("spawn failed", failure.what());
  }
  return id;
}

Result<void> PtyManager::write(std::uint32_t id, std::string_view data) {
  std::lock_guard hold(table_->mutex);
  const auto session = table_->sessions.find(id);
  if (session == table_->sessions.end()) return fail("session not found");
  std::size_t written = 0;
  while (written < data.size()) {
    const ssize_t count = ::write(session->second.master.get(), data.data() + written, data.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      return fail("write failed", util::os_error_text(errno));
    }
    written += static_cast<std::size_t>(count);
  }
  return {};
}

Result<void> PtyManager::resize(std::uint32_t id, TerminalSize size) {
  std::lock_guard hold(table_->mutex);
  const auto session = table_->sessions.find(id);
  if (session == table_->sessions.end()) return fail("session not found");
  if (const int error_number = set_terminal_size(session->second.master.get(), size); error_number != 0) {
    return fail("resize failed", util::os_error_text(error_number));
  }
  return {};
}

Result<void> PtyManager::kill(std::uint32_t id) {
  std::lock_guard hold(table_->mutex);
  auto session = table_->sessions.extract(id);
  if (!session) return fail("session not found");
  if (::kill(session.mapped().pid, SIGHUP) != 0) return fail("kill failed", util::os_error_text(errno));
  return {};
}

std::vector<PtySessionInfo> PtyManager::list() {
  std::lock_guard hold(table_->mutex);
  std::vector<PtySessionInfo> infos;
  for (const auto& [id, session] : table_->sessions) infos.push_back({id, session.shell});
  return infos;
}

}  // namespace ovek::pty
