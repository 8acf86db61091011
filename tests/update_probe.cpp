// Stands in for the application in update tests. It appends its version to
// the file named by UPDATE_PROBE_REPORT, then waits for a line on standard
// input: "relaunch" makes it start its program file again as the app does
// after an update; anything else, or the end of input, ends it.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "lib/version.h"
#include "updater/relaunch.h"

int main() {
  const auto program = ovek::updater::running_program();
  const char* report = std::getenv("UPDATE_PROBE_REPORT");
  if (report == nullptr) return 2;
  std::ofstream(report, std::ios::app) << ovek::lib::app_version() << '\n';
  std::string line;
  if (!std::getline(std::cin, line) || line != "relaunch") return 0;
  const auto started = ovek::updater::exec_program(program);
  std::fprintf(stderr, "%s\n", started.error().c_str());
  return 1;
}
