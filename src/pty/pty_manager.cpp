#include "pty/pty_manager.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <deque>
#include <expected>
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

// Writes what the terminal takes now without waiting; answers how much, or the error number.
std::expected<std::size_t, int> write_now(int fd, std::string_view bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (count > 0) {
      written += static_cast<std::size_t>(count);
    } else if (count == 0 || errno == EAGAIN) {
      break;
    } else if (errno != EINTR) {
      return std::unexpected(errno);
    }
  }
  return written;
}

struct Session {
  std::string shell;
  util::UniqueFd master;   // non-blocking; writes and resizes; closed when the session leaves the table
  pid_t pid = -1;          // never reaped while the session is in the table, so signals reach the shell
  util::UniqueFd hang_up;  // closing it tells the reader the terminal is being closed
  util::UniqueFd input_queued;  // an eventfd the reader waits on; counted up when `input` fills
  // Written input the terminal has not taken yet, in order; the front's first
  // `input_offset` bytes are already passed on.
  std::deque<std::string> input{};
  std::size_t input_offset = 0;
  std::size_t input_bytes = 0;

  // Passes queued input on as far as the terminal takes it; answers whether some still waits.
  bool pass_on_input() {
    while (!input.empty()) {
      const auto written = write_now(master.get(), std::string_view(input.front()).substr(input_offset));
      // The terminal is closing; its reader will see the output end.
      if (!written) {
        input.clear();
        input_offset = input_bytes = 0;
        return false;
      }
      input_bytes -= *written;
      input_offset += *written;
      if (input_offset < input.front().size()) return true;
      input.pop_front();
      input_offset = 0;
    }
    return false;
  }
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

// The descriptors that tie a session's table entry to its reader thread.
struct SessionLinks {
  util::UniqueFd terminal;  // the reader's own descriptor of the master side
  util::UniqueFd hung_up;  // the hang-up pipe's reading end, the reader's
  util::UniqueFd hang_up;  // its writing end, the table's
  util::UniqueFd input_queued_reader;
  util::UniqueFd input_queued_writer;
};

// Answers the error number of the first step that failed.
std::expected<SessionLinks, int> link_session(int master) {
  SessionLinks links;
  links.terminal = util::UniqueFd(fcntl(master, F_DUPFD_CLOEXEC, 0));
  if (!links.terminal) return std::unexpected(errno);
  int hang_up_ends[2];
  if (pipe2(hang_up_ends, O_CLOEXEC) != 0) return std::unexpected(errno);
  links.hung_up = util::UniqueFd(hang_up_ends[0]);
  links.hang_up = util::UniqueFd(hang_up_ends[1]);
  links.input_queued_reader = util::UniqueFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!links.input_queued_reader) return std::unexpected(errno);
  links.input_queued_writer = util::UniqueFd(fcntl(links.input_queued_reader.get(), F_DUPFD_CLOEXEC, 0));
  if (!links.input_queued_writer) return std::unexpected(errno);
  // Shared with the reader's descriptor, which only reads once poll says so.
  if (fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK) != 0) return std::unexpected(errno);
  return links;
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

  bool pass_on_input(std::uint32_t id) {
    std::lock_guard hold(mutex);
    const auto session = sessions.find(id);
    return session != sessions.end() && session->second.pass_on_input();
  }
};

// The reader thread of one session: owns the reading end of the terminal and
// the shell process, and is the only one that reaps it.
struct PtyManager::Reader {
  std::shared_ptr<Table> table;
  std::uint32_t id;
  util::UniqueFd terminal;
  util::UniqueFd hung_up;  // readable once the session left the table by pty_kill or shutdown
  util::UniqueFd input_queued;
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

  // Sends the output until it ends, and passes queued input on whenever the
  // terminal can take more; answers true when hung up instead.
  bool stream_output() {
    shell_integration::ShellIntegration parser;
    std::string buffer(kReadSize, '\0');
    // A character cut off at the end of a read waits for the rest of it in the next one.
    std::string carried;
    bool input_waits = false;
    while (true) {
      const short terminal_events = POLLIN | (input_waits ? POLLOUT : 0);
      pollfd polled[3] = {{terminal.get(), terminal_events, 0}, {hung_up.get(), POLLIN, 0}, {input_queued.get(), POLLIN, 0}};
      if (poll(polled, 3, -1) < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (polled[2].revents != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t drained = read(input_queued.get(), &count, sizeof count);
        input_waits = true;
      }
      if (polled[0].revents & POLLOUT) input_waits = table->pass_on_input(id);
      // Output that is ready is read before a hang-up is noticed.
      if ((polled[0].revents & ~POLLOUT) == 0) {
        if (polled[1].revents != 0) return true;
        continue;
      }
      const ssize_t count = read(terminal.get(), buffer.data(), buffer.size());
      if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      // End of output; once the shell and its children are gone the terminal reports EIO.
      if (count <= 0) {
        if (!carried.empty()) send(data_message(carried));
        return false;
      }
      const std::string_view read_bytes(buffer.data(), static_cast<std::size_t>(count));
      for (const auto& event : parser.feed(read_bytes)) send(shell_message(event));
      carried.append(read_bytes);
      const std::size_t complete = util::utf8_complete_length(carried);
      if (complete > 0) send(data_message(std::string_view(carried).substr(0, complete)));
      carried.erase(0, complete);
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
  auto links = link_session(spawned->master.get());
  if (!links) {
    ::kill(spawned->pid, SIGKILL);
    reap(spawned->pid);
    return fail("clone_reader failed", util::os_error_text(links.error()));
  }
  const std::uint32_t id = next_id_.fetch_add(1);
  const pid_t pid = spawned->pid;
  {
    std::lock_guard hold(table_->mutex);
    table_->sessions.emplace(id, Session{.shell = spawned->shell,
                                         .master = std::move(spawned->master),
                                         .pid = pid,
                                         .hang_up = std::move(links->hang_up),
                                         .input_queued = std::move(links->input_queued_writer)});
  }
  try {
    readers_.emplace(id, std::thread(Reader{table_, id, std::move(links->terminal), std::move(links->hung_up),
                                            std::move(links->input_queued_reader), pid, std::move(spawned->process),
                                            std::move(sink)}));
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
  Session& target = session->second;
  if (target.input_bytes + data.size() > kInputQueueLimitBytes) {
    return fail("write failed", util::os_error_text(ENOBUFS));
  }
  // Input already waiting goes first.
  if (target.input.empty()) {
    const auto written = write_now(target.master.get(), data);
    if (!written) return fail("write failed", util::os_error_text(written.error()));
    data.remove_prefix(*written);
    if (data.empty()) return {};
  }
  const bool was_empty = target.input.empty();
  target.input.emplace_back(data);
  target.input_bytes += data.size();
  if (was_empty) {
    const std::uint64_t one = 1;
    // Adding one to an eventfd cannot fail before its count nears 2^64.
    [[maybe_unused]] const ssize_t signalled = ::write(target.input_queued.get(), &one, sizeof one);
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
