#include "util/utf8.h"

#include <cstdint>
#include <cstring>

namespace ovek::util {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence starting at bytes[i], or 0 when the
// sequence is invalid. The replacement then covers the maximal invalid
// subpart, one U+FFFD per subpart, the way WHATWG and Unicode recommend.
std::size_t valid_sequence_length(std::string_view bytes, std::size_t i, std::size_t* invalid_length) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
  const std::uint8_t lead = byte(i);
  *invalid_length = 1;
  if (lead < 0x80) return 1;

  std::size_t length = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }

  for (std::size_t k = 1; k < length; ++k) {
    if (i + k >= bytes.size()) return 0;
    const std::uint8_t next = byte(i + k);
    const std::uint8_t min = k == 1 ? low : 0x80;
    const std::uint8_t max = k == 1 ? high : 0xBF;
    if (next < min || next > max) return 0;
    *invalid_length = k + 1;
  }
  return length;
}

// The end of the run of ASCII bytes from `i`, found eight bytes at a time:
// most text is mostly ASCII.
std::size_t skip_ascii(std::string_view bytes, std::size_t i) {
  std::uint64_t word = 0;
  for (; i + sizeof word <= bytes.size(); i += sizeof word) {
    std::memcpy(&word, bytes.data() + i, sizeof word);
    if ((word & 0x8080808080808080u) != 0) break;
  }
  return i;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string text;
  text.reserve(bytes.size() + 8);
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t invalid_length = 1;
    const std::size_t length = valid_sequence_length(bytes, i, &invalid_length);
    if (length > 0) {
      text.append(bytes.substr(i, length));
      i += length;
    } else {
      text.append(kReplacement);
      i += invalid_length;
    }
  }
  return text;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    i = skip_ascii(bytes, i);
    if (i == bytes.size()) break;
    const auto lead = static_cast<std::uint8_t>(bytes[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    const auto continues = [&](std::size_t k) {
      return k < bytes.size() && (static_cast<std::uint8_t>(bytes[k]) & 0xC0) == 0x80;
    };
    // The common two- and three-byte forms whose second byte has no extra bounds.
    if (lead >= 0xC2 && lead <= 0xDF && continues(i + 1)) {
      i += 2;
      continue;
    }
    if (lead >= 0xE1 && lead <= 0xEF && lead != 0xED && continues(i + 1) && continues(i + 2)) {
      i += 3;
      continue;
    }
    std::size_t invalid_length = 1;
    const std::size_t length = valid_sequence_length(bytes, i, &invalid_length);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

}  // namespace ovek::util
