#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace ovek::updater {

// Where an update goes: the installed application folder and the name of
// the program inside it.
struct InstallTarget {
  std::filesystem::path folder;
  std::string program_name;
};

// The installed folder of `program` (<prefix>/lib/ovek): the program's own
// folder when the interface bundle lies beside it. A program run from a
// build folder has none, so an update never replaces a build tree.
std::expected<InstallTarget, std::string> installed_target(const std::filesystem::path& program);

// Whether the folder can be replaced: it and its parent must be writable.
std::expected<void, std::string> check_replaceable(const std::filesystem::path& folder);

// Unpacks the package read from `package_fd` into a new folder beside the
// target, checks that it holds the program, and swaps it in with renames.
// Any failure leaves the installed folder as it was.
std::expected<void, std::string> install_package(int package_fd, const InstallTarget& target);

}  // namespace ovek::updater
