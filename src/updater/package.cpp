/*
 * Unpacks a gzip-compressed tar archive to disk with libarchive, in a single pass over its
 * entries. An entry's header goes through the path and type checks before anything of it is
 * written; its data is then copied block by block from the reader handle to the disk-writer
 * handle. The limits on entries and unpacked bytes run across the whole archive. An error ends the
 * pass and leaves what was already written in the destination.
 */
#include "updater/package.h"

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>

#include "util/os_error.h"
#include "util/path.h"

namespace ovek::updater {
namespace {

// 4 GiB, counted after decompression, because a small gzip file can expand to a very large one.
constexpr std::uint64_t kMaxUnpackedBytes = 4ULL << 30;
constexpr std::size_t kMaxEntries = 200000;

struct ReaderDeleter {
  void operator()(archive* reader) const { archive_read_free(reader); }
};
struct WriterDeleter {
  void operator()(archive* writer) const { archive_write_free(writer); }
};

std::string archive_failure(archive* from) {
  const char* text = archive_error_string(from);
  return "the update package is damaged: " + std::string(text != nullptr ? text : "unknown error");
}

// "./a/b" → "a/b"; nullopt for absolute paths and ".." anywhere; "" for the root itself.
std::optional<std::string> safe_relative(std::string_view path) {
  if (path.empty() || path.starts_with('/')) return std::nullopt;
  std::string relative;
  for (const auto component : util::path_components(path)) {
    // Compared as a whole component: "a..b" passes, while "a/../b" is refused even though it would
    // resolve inside the folder.
    if (component == "..") return std::nullopt;
    if (!relative.empty()) relative += '/';
    relative += component;
  }
  return relative;
}

std::expected<void, std::string> check_entry(archive_entry* entry, const std::string& name) {
  // libarchive records a hard link apart from the entry's file type, so the switch below would not
  // recognise one.
  if (archive_entry_hardlink(entry) != nullptr) {
    return std::unexpected("the update package holds a hard link (" + name + "), which is not accepted");
  }
  switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
    case AE_IFDIR:
      return {};
    case AE_IFLNK: {
      const char* target = archive_entry_symlink(entry);
      // A link may only point down from its own folder, so no chain of links leaves the package.
      if (target == nullptr || *target == '\0' || !safe_relative(target)) {
        return std::unexpected("the update package holds a link that points outside it (" + name + ")");
      }
      return {};
    }
    default:
      return std::unexpected("the update package holds a special file (" + name + ")");
  }
}

// `total_bytes` belongs to the caller and carries on from entry to entry, so many small files are
// bounded as well as one large file.
std::expected<void, std::string> copy_data(archive* reader, archive* writer, std::uint64_t& total_bytes) {
  for (;;) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) return {};
    // libarchive's results get more negative with severity, so warnings pass and only results
    // worse than ARCHIVE_WARN stop the unpacking.
    if (status < ARCHIVE_WARN) return std::unexpected(archive_failure(reader));
    total_bytes += size;
    // Checked before the write, so the block that crosses the limit never reaches the disk.
    if (total_bytes > kMaxUnpackedBytes) return std::unexpected("the update package unpacks to more than 4 GiB");
    if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_WARN) {
      return std::unexpected("the update could not be unpacked: " + std::string(archive_error_string(writer)));
    }
  }
}

}  // namespace

std::expected<void, std::string> unpack_package(int fd, const std::filesystem::path& destination) {
  // archive_read_open_fd reads from the current position, which writing the download leaves at the
  // end of the file.
  if (lseek(fd, 0, SEEK_SET) < 0) return std::unexpected("the downloaded update could not be read: " + util::os_error_text(errno));
  std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
  std::unique_ptr<archive, WriterDeleter> writer(archive_write_disk_new());
  if (!reader || !writer) return std::unexpected("the archive library could not start");
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  // Paths are checked here and made absolute below the destination; libarchive
  // still refuses to write through links or above the destination.
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                    ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  if (archive_read_open_fd(reader.get(), fd, 1 << 16) != ARCHIVE_OK) return std::unexpected(archive_failure(reader.get()));

  std::size_t entries = 0;
  std::uint64_t total_bytes = 0;
  for (;;) {
    // The entry belongs to the reader and is valid only until the next header is read; it is
    // edited in place below and handed to the writer.
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status < ARCHIVE_WARN) return std::unexpected(archive_failure(reader.get()));
    if (++entries > kMaxEntries) return std::unexpected("the update package holds too many entries");

    const char* raw_name = archive_entry_pathname(entry);
    const std::string name = raw_name != nullptr ? raw_name : "";
    const auto relative = safe_relative(name);
    if (!relative) return std::unexpected("the update package holds a path outside its folder (" + name + ")");
    if (auto checked = check_entry(entry, name); !checked) return checked;
    // The root's own entry ("./") has passed the type check and needs no writing, since the
    // destination already exists.
    if (relative->empty()) continue;

    archive_entry_set_pathname(entry, (destination / *relative).c_str());
    // Keeps the read, write and execute bits only: 04755 becomes 0755.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
    if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) {
      return std::unexpected("the update could not be unpacked: " + std::string(archive_error_string(writer.get())));
    }
    if (archive_entry_size(entry) > 0) {
      if (auto copied = copy_data(reader.get(), writer.get(), total_bytes); !copied) return copied;
    }
    if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
      return std::unexpected("the update could not be unpacked: " + std::string(archive_error_string(writer.get())));
    }
  }
  if (entries == 0) return std::unexpected("the update package is empty");
  // libarchive puts off some work, such as setting folder times, until the close. Closing here
  // rather than in the deleter lets a late failure be reported.
  if (archive_write_close(writer.get()) < ARCHIVE_WARN) {
    return std::unexpected("the update could not be unpacked: " + std::string(archive_error_string(writer.get())));
  }
  return {};
}

}  // namespace ovek::updater
