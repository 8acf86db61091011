/*
 * Checks and converts single JSON values into the types that commands take. Each overload tests
 * the JSON type first, so a wrong value fills `problem` and leaves `out` untouched instead of
 * throwing. The integer types and ChannelId share one range check.
 */
#include "lib/args.h"

#include "lib/channel.h"

namespace ovek::lib {
namespace {

template <typename T>
bool read_unsigned(const Json& value, T& out, std::string& problem, std::string_view description) {
  // A number written as 80.0 is stored as floating point and is refused here.
  if (!value.is_number_integer()) {
    problem = "expected " + std::string(description);
    return false;
  }
  constexpr auto kMax = std::numeric_limits<T>::max();
  // The JSON library keeps signed and unsigned integers apart, so each is compared in its own
  // type. For 16 bits, 65535 passes while 65536 and -1 fail.
  const bool fits = value.is_number_unsigned() ? value.get<std::uint64_t>() <= kMax
                                               : value.get<std::int64_t>() >= 0 && value.get<std::int64_t>() <= kMax;
  if (!fits) {
    problem = "expected " + std::string(description) + " from 0 to " + std::to_string(kMax) + ", got " + value.dump();
    return false;
  }
  // Whichever way it was stored, the value is now within T's range, so the cast loses nothing.
  out = static_cast<T>(value.get<std::uint64_t>());
  return true;
}

}  // namespace

bool read_arg(const Json& value, std::string& out, std::string& problem) {
  if (!value.is_string()) {
    problem = "expected a string";
    return false;
  }
  out = value.get<std::string>();
  return true;
}

bool read_arg(const Json& value, bool& out, std::string& problem) {
  if (!value.is_boolean()) {
    problem = "expected a boolean";
    return false;
  }
  out = value.get<bool>();
  return true;
}

bool read_arg(const Json& value, std::uint16_t& out, std::string& problem) {
  return read_unsigned(value, out, problem, "an unsigned 16-bit integer");
}

bool read_arg(const Json& value, std::uint32_t& out, std::string& problem) {
  return read_unsigned(value, out, problem, "an unsigned 32-bit integer");
}

bool read_arg(const Json& value, FileVersion& out, std::string& problem) {
  const auto version = parse_version(value);
  if (!version) {
    problem = "expected a file version {size, mtime, mtimeNsec, inode}";
    return false;
  }
  out = *version;
  return true;
}

bool read_arg(const Json& value, ChannelId& out, std::string& problem) {
  return read_unsigned(value, out.value, problem, "a stream channel id");
}

}  // namespace ovek::lib
