/*
 * Starts a shell on a new pseudo-terminal and hands its master side, pid and pidfd to the caller.
 * spawn_shell settles the program, folder and environment first, then opens the terminal and
 * forks. The child moves onto the slave side in exec_shell and execs, while the parent blocks on a
 * pipe that tells it whether that worked. A failure after the fork is followed by a wait for the
 * child, so an error leaves no process behind.
 */
#include "pty/spawn.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "util/app_environment.h"
#include "util/os_error.h"
#include "util/path.h"
#include "util/utf8.h"

extern char** environ;

namespace ovek::pty {
namespace {

constexpr std::string_view kDefaultShell = "/bin/zsh";

// A side of 0 becomes 1, so 0 by 24 is passed on as 1 by 24; the pixel sizes stay 0.
winsize to_winsize(TerminalSize size) {
  winsize window{};
  window.ws_col = std::max<std::uint16_t>(size.cols, 1);
  window.ws_row = std::max<std::uint16_t>(size.rows, 1);
  return window;
}

bool is_folder(const std::string& path) {
  // stat would stop at an embedded NUL and judge a shorter path than the one given.
  if (util::has_nul(path)) return false;
  struct stat status{};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::string start_folder(const std::optional<std::string>& cwd) {
  if (cwd && !cwd->empty() && is_folder(*cwd)) return *cwd;
  const std::string home = util::home_folder();
  return home.empty() ? "/" : home;
}

// Where exec finds the program; a name without "/" is looked up in PATH.
std::optional<std::string> resolve_program(const std::string& program) {
  if (program.empty()) return std::nullopt;
  // Not checked here: if no such program exists, exec fails in the child and its error comes back
  // through the pipe.
  if (program.find('/') != std::string::npos) return program;
  const char* search = std::getenv("PATH");
  std::string_view folders = search != nullptr ? search : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const std::size_t colon = folders.find(':');
    // An empty PATH entry means the current folder: "/usr/bin::/opt" and "zsh" try "/usr/bin/zsh",
    // "./zsh", then "/opt/zsh".
    const std::string_view folder = folders.substr(0, colon);
    std::string candidate = std::string(folder.empty() ? "." : folder) + "/" + program;
    struct stat status{};
    // X_OK alone would also accept a folder, where it means permission to enter.
    if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    folders.remove_prefix(colon + 1);
  }
}

// The application's environment, without what it set for itself, with the terminal's own variables set.
std::vector<std::string> shell_environment() {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view variable = *entry;
    if (variable.starts_with("TERM=") || variable.starts_with("COLORTERM=") || util::set_by_app(variable)) continue;
    variables.emplace_back(variable);
  }
  variables.emplace_back("TERM=xterm-256color");
  variables.emplace_back("COLORTERM=truecolor");
  return variables;
}

void set_close_on_exec(int fd) { fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC); }

// Runs in the forked child: only async-signal-safe calls until exec.
[[noreturn]] void exec_shell(int slave, int report, const char* folder, const char* path, char* const* argv,
                             char* const* envp) {
  if (login_tty(slave) == 0) {
    // Keeps the terminal's 0 to 2 and the report pipe: with report 9 this closes 3 to 8, then 10
    // upwards. The pipe has to stay open to carry an exec error.
    close_range(3, static_cast<unsigned>(report) - 1, 0);
    close_range(static_cast<unsigned>(report) + 1, ~0U, 0);
    // Ignored signals and the blocked mask would survive exec.
    struct sigaction default_action{};
    default_action.sa_handler = SIG_DFL;
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) sigaction(signal_number, &default_action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // A home folder that cannot be entered leaves the shell where the application is.
    static_cast<void>(chdir(folder) == 0);
    execve(path, argv, envp);
  }
  // Reached when login_tty or execve failed; errno is saved before another call can change it.
  const int error_number = errno;
  static_cast<void>(write(report, &error_number, sizeof error_number) == sizeof error_number);
  // Skips the exit handlers and buffered output copied from the parent, which must not run twice.
  _exit(127);
}

}  // namespace

std::string choose_shell(const std::optional<std::string>& shell) {
  if (shell && !shell->empty()) return *shell;
  if (const char* variable = std::getenv("SHELL"); variable != nullptr && *variable != '\0') {
    if (util::is_valid_utf8(variable)) return variable;
  }
  return std::string(kDefaultShell);
}

Result<SpawnedShell> spawn_shell(const std::string& shell, TerminalSize size, const std::optional<std::string>& cwd) {
  if (util::has_nul(shell)) return fail("spawn failed", util::os_error_text(EINVAL));
  // Everything the child needs is prepared before fork.
  const auto path = resolve_program(shell);
  const std::string folder = start_folder(cwd);
  std::vector<std::string> variables = shell_environment();
  std::vector<char*> envp;
  // These pointers lead into `variables`, which must stay unchanged until the child has called
  // exec.
  for (auto& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::string argument_zero = shell;
  char* argv[] = {argument_zero.data(), nullptr};

  int master_fd = -1;
  int slave_fd = -1;
  winsize window = to_winsize(size);
  if (openpty(&master_fd, &slave_fd, nullptr, nullptr, &window) != 0) {
    return fail("openpty failed", util::os_error_text(errno));
  }
  util::UniqueFd master(master_fd);
  util::UniqueFd slave(slave_fd);
  set_close_on_exec(master.get());
  set_close_on_exec(slave.get());
  if (!path) return fail("spawn failed", util::os_error_text(ENOENT));

  int report_ends[2];
  if (pipe2(report_ends, O_CLOEXEC) != 0) return fail("spawn failed", util::os_error_text(errno));
  util::UniqueFd report_read(report_ends[0]);
  util::UniqueFd report_write(report_ends[1]);

  const pid_t pid = fork();
  if (pid < 0) return fail("spawn failed", util::os_error_text(errno));
  if (pid == 0) exec_shell(slave.get(), report_write.get(), folder.c_str(), path->c_str(), argv, envp.data());

  // While the parent held the slave side, the master would not report the end of output; while it
  // held the pipe's write end, the read below would not end after a successful exec.
  slave.reset();
  report_write.reset();
  // The pipe closes on a successful exec; otherwise it carries exec's errno.
  int error_number = 0;
  ssize_t count = 0;
  do {
    count = read(report_read.get(), &error_number, sizeof error_number);
  } while (count < 0 && errno == EINTR);
  // No bytes means exec succeeded; otherwise the child is already exiting and is reaped here.
  if (count > 0) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return fail("spawn failed", util::os_error_text(error_number));
  }
  // This glibc's <sys/pidfd.h> declares pidfd_open without C linkage.
  util::UniqueFd process(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  // Without a pidfd the session's reader could not poll for the shell's end, so the shell is
  // stopped and reaped.
  if (!process) {
    const int open_error = errno;
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return fail("spawn failed", util::os_error_text(open_error));
  }
  return SpawnedShell{shell, std::move(master), pid, std::move(process)};
}

int set_terminal_size(int master_fd, TerminalSize size) {
  const winsize window = to_winsize(size);
  return ioctl(master_fd, TIOCSWINSZ, &window) == 0 ? 0 : errno;
}

}  // namespace ovek::pty
