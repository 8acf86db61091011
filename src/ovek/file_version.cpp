/*
 * Turns a stat result into a small version record, writes it as JSON and reads it back. Reading is
 * strict: the two field helpers answer nullopt for a value that is absent, not an integer or
 * outside their type, and parse_version then gives up on the whole record instead of filling in a
 * default.
 */
#include "ovek/file_version.h"

#include <limits>

namespace ovek {
namespace {

constexpr std::uint32_t kMaxNanoseconds = 999'999'999;

std::optional<std::uint64_t> unsigned_field(const lib::Json& json, const char* name) {
  const auto found = json.find(name);
  if (found == json.end() || !found->is_number_integer()) return std::nullopt;
  // Read as unsigned first, since a value above the int64 maximum would not survive the signed
  // read below.
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  const auto value = found->get<std::int64_t>();
  // Without this, -1 would become 18446744073709551615 in the cast.
  if (value < 0) return std::nullopt;
  return static_cast<std::uint64_t>(value);
}

std::optional<std::int64_t> signed_field(const lib::Json& json, const char* name) {
  const auto found = json.find(name);
  if (found == json.end() || !found->is_number_integer()) return std::nullopt;
  // 9223372036854775808 is one past the int64 maximum and would otherwise come back negative.
  if (found->is_number_unsigned() &&
      found->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::nullopt;
  }
  return found->get<std::int64_t>();
}

}  // namespace

FileVersion version_of(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_size), static_cast<std::int64_t>(info.st_mtim.tv_sec),
          static_cast<std::uint32_t>(info.st_mtim.tv_nsec), static_cast<std::uint64_t>(info.st_ino)};
}

void to_json(lib::Json& json, const FileVersion& version) {
  json = lib::Json{
      {"size", version.size}, {"mtime", version.mtime}, {"mtimeNsec", version.mtime_nsec}, {"inode", version.inode}};
}

std::optional<FileVersion> parse_version(const lib::Json& json) {
  if (!json.is_object()) return std::nullopt;
  const auto size = unsigned_field(json, "size");
  const auto mtime = signed_field(json, "mtime");
  const auto nanoseconds = unsigned_field(json, "mtimeNsec");
  const auto inode = unsigned_field(json, "inode");
  // The nanoseconds are bounded before the cast to 32 bits, where 4294967296 would turn into 0.
  if (!size || !mtime || !nanoseconds || *nanoseconds > kMaxNanoseconds || !inode) return std::nullopt;
  return FileVersion{*size, *mtime, static_cast<std::uint32_t>(*nanoseconds), *inode};
}

}  // namespace ovek
