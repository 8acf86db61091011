#include "updater/install.h"

#include <fcntl.h>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "updater/package.h"
#include "util/os_error.h"

namespace ovek::updater {
namespace {

namespace fs = std::filesystem;

// A new folder beside the installed one; removed with its content unless it
// was swapped in (then it holds the old version, which goes too).
class SiblingFolder {
 public:
  static std::expected<SiblingFolder, std::string> create_beside(const fs::path& folder) {
    // Appended piece by piece: GCC 12 at -O3 misreads `"." + name` as an overlapping copy.
    std::string hidden_name = ".";
    hidden_name.append(folder.filename().string()).append("-update-XXXXXX");
    std::string pattern = (folder.parent_path() / hidden_name).string();
    if (mkdtemp(pattern.data()) == nullptr) {
      return std::unexpected("the update could not be unpacked beside " + folder.string() + ": " +
                             util::os_error_text(errno));
    }
    return SiblingFolder(pattern);
  }
  SiblingFolder(SiblingFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  SiblingFolder& operator=(SiblingFolder&&) = delete;
  ~SiblingFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }

  const fs::path& path() const { return path_; }

 private:
  explicit SiblingFolder(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

std::string not_writable(const fs::path& folder, int error_number) {
  return "Ovek cannot update itself because " + folder.string() + " is not writable (" +
         util::os_error_text(error_number) + ")";
}

// The new folder takes the old one's place. One atomic exchange where the
// file system has it; otherwise old → backup, new → place, and back on failure.
std::expected<void, std::string> swap_in(const fs::path& fresh, const fs::path& folder) {
  if (renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) {
    return std::unexpected("the update could not be put in place: " + util::os_error_text(errno));
  }
  const fs::path backup = fresh.string() + "-old";
  if (rename(folder.c_str(), backup.c_str()) != 0) {
    return std::unexpected("the update could not be put in place: " + util::os_error_text(errno));
  }
  if (rename(fresh.c_str(), folder.c_str()) != 0) {
    const int error_number = errno;
    rename(backup.c_str(), folder.c_str());
    return std::unexpected("the update could not be put in place: " + util::os_error_text(error_number));
  }
  // The sibling's name now holds the old version, so it is removed with it.
  rename(backup.c_str(), fresh.c_str());
  return {};
}

}  // namespace

std::expected<InstallTarget, std::string> installed_target(const fs::path& program) {
  std::error_code error;
  const fs::path folder = program.parent_path();
  if (program.empty() || !fs::is_regular_file(folder / "browser" / "index.html", error)) {
    return std::unexpected("only an installed copy of Ovek can update itself; this one runs from " +
                           folder.string());
  }
  return InstallTarget{folder, program.filename().string()};
}

std::expected<void, std::string> check_replaceable(const fs::path& folder) {
  for (const fs::path& needed : {folder.parent_path(), folder}) {
    if (access(needed.c_str(), W_OK) != 0) return std::unexpected(not_writable(needed, errno));
  }
  return {};
}

std::expected<void, std::string> install_package(int package_fd, const InstallTarget& target) {
  if (auto replaceable = check_replaceable(target.folder); !replaceable) return replaceable;
  struct stat old_folder {};
  if (stat(target.folder.c_str(), &old_folder) != 0) {
    return std::unexpected("the installed folder cannot be read: " + util::os_error_text(errno));
  }
  auto fresh = SiblingFolder::create_beside(target.folder);
  if (!fresh) return std::unexpected(fresh.error());
  if (auto unpacked = unpack_package(package_fd, fresh->path()); !unpacked) return unpacked;

  const fs::path program = fresh->path() / target.program_name;
  std::error_code error;
  if (!fs::is_regular_file(fs::symlink_status(program, error)) || access(program.c_str(), X_OK) != 0) {
    return std::unexpected("the update package does not hold the program " + target.program_name);
  }
  chmod(fresh->path().c_str(), old_folder.st_mode & 07777);
  return swap_in(fresh->path(), target.folder);
}

}  // namespace ovek::updater
