#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "ovek/errors.h"
#include "util/unique_fd.h"

namespace ovek::pty {

struct TerminalSize {
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
};

// A shell running on a fresh pseudo-terminal.
struct SpawnedShell {
  std::string shell;       // the program as chosen
  util::UniqueFd master;   // master side of the terminal (close-on-exec)
  pid_t pid = -1;          // the shell, leader of its own session and process group
  util::UniqueFd process;  // a pidfd of the shell: readable once it has ended
};

// The program to start: `shell` when given and not empty, else $SHELL, else
// the default shell.
std::string choose_shell(const std::optional<std::string>& shell);

// Starts `shell` as an interactive (not login) shell on a new terminal of
// `size` (each side at least 1). Errors: "openpty failed: …", "spawn failed: …".
Result<SpawnedShell> spawn_shell(const std::string& shell, TerminalSize size, const std::optional<std::string>& cwd);

// Sets the terminal's size, each side raised to at least 1; answers errno or 0.
int set_terminal_size(int master_fd, TerminalSize size);

}  // namespace ovek::pty
