/*
 * Gives a test its own folder on disk, with builders for the files, folders, links, pipes and
 * sparse files inside it. The constructor makes a uniquely named folder and keeps its resolved
 * path; the builders take names relative to it and return absolute paths that a test can pass on
 * or compare. The destructor deletes the tree, so copying is disabled: two owners would remove the
 * same folder.
 */
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace ovek::testing {

// A canonical temporary folder, removed with everything in it.
class TempTree {
 public:
  TempTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ovek-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters, so it needs the string's own mutable
    // buffer.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // Resolving links in the temporary path lets root() compare equal to paths that the tested
    // code has resolved itself. With a null buffer realpath allocates the result, hence the free
    // below.
    char* canonical = realpath(pattern.c_str(), nullptr);
    root_ = canonical;
    std::free(canonical);
  }
  ~TempTree() {
    std::error_code ignored;
    // Restores permissions a test took away so everything can be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(
             root_, std::filesystem::directory_options::skip_permission_denied, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
      // Runs before the increment that would descend into the folder, so a closed folder is open
      // by then. Links are left out because chmod follows them and could change something outside
      // the tree.
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) chmod(it->path().c_str(), 0755);
    }
    // The iterator does not yield the starting folder itself.
    chmod(root_.c_str(), 0755);
    std::filesystem::remove_all(root_, ignored);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& relative) const { return root_ + "/" + relative; }

  std::string file(const std::string& relative, const std::string& content = "") const {
    const std::string full = path(relative);
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream(full, std::ios::binary) << content;
    return full;
  }
  std::string folder(const std::string& relative) const {
    const std::string full = path(relative);
    std::filesystem::create_directories(full);
    return full;
  }
  std::string link(const std::string& relative, const std::string& target) const {
    const std::string full = path(relative);
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::filesystem::create_symlink(target, full);
    return full;
  }
  std::string pipe(const std::string& relative) const {
    const std::string full = path(relative);
    // Unlike file and link, this makes no parent folders, so the parent must exist already.
    if (mkfifo(full.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
    return full;
  }
  // A sparse file of `size` zero bytes, quick to make at any size.
  std::string sized(const std::string& relative, off_t size) const {
    const std::string full = file(relative);
    // Extending the empty file leaves a hole that reads as zeros and takes up no data blocks on
    // file systems that support it.
    if (truncate(full.c_str(), size) != 0) throw std::runtime_error("truncate failed");
    return full;
  }

 private:
  std::string root_;
};

inline std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace ovek::testing
