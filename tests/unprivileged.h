/*
 * Runs a function in a forked child without root rights and returns its text, so that permission
 * errors can be tested even when the suite runs as root. The parent reads the pipe to its end
 * before it waits, since a long report would otherwise fill the pipe and block both. Changes that
 * body makes in memory stay in the child.
 */
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace ovek::testing {

// Root ignores permission bits, so the child runs `body` as nobody and reports through a pipe.
inline std::string unprivileged(const std::function<std::string()>& body) {
  int ends[2];
  if (pipe(ends) != 0) return "pipe failed";
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    // The groups have to go first: once setuid succeeds, the process has no right left to change
    // them.
    const bool dropped = geteuid() != 0 || (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0);
    const std::string report = dropped ? body() : "could not become nobody";
    std::size_t sent = 0;
    // write may take only part of the data, so the rest is sent in further rounds.
    while (sent < report.size()) {
      const ssize_t count = write(ends[1], report.data() + sent, report.size() - sent);
      if (count <= 0) break;
      sent += static_cast<std::size_t>(count);
    }
    // _exit keeps the child from returning into the test and from flushing output buffers copied
    // from the parent.
    _exit(0);
  }
  // While the parent kept its own write end open, read would never report the end of the data.
  close(ends[1]);
  std::string report;
  char buffer[4096];
  ssize_t count = 0;
  while ((count = read(ends[0], buffer, sizeof buffer)) > 0) report.append(buffer, static_cast<std::size_t>(count));
  close(ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return report;
}

}  // namespace ovek::testing
