#include "util/utf8.h"

#include <algorithm>
#include <array>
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

// The end of the run of ASCII bytes from `i`, found sixteen bytes at a
// time: most text is mostly ASCII.
std::size_t skip_ascii(std::string_view bytes, std::size_t i) {
  std::uint64_t words[2];
  for (; i + sizeof words <= bytes.size(); i += sizeof words) {
    std::memcpy(words, bytes.data() + i, sizeof words);
    if (((words[0] | words[1]) & 0x8080808080808080u) != 0) break;
  }
  return i;
}

// The states of UTF-8 validation: between sequences, rejected, or waiting
// for the continuation bytes of a sequence (the first one limited after
// E0, ED, F0 and F4, which rule out overlong forms, surrogates and code
// points above U+10FFFF).
enum Utf8State : unsigned { kAccept, kReject, kNeedOne, kNeedTwo, kNeedThree, kAfterE0, kAfterED, kAfterF0, kAfterF4 };

constexpr unsigned next_state(unsigned state, unsigned byte) {
  const bool continuation = byte >= 0x80 && byte <= 0xBF;
  switch (state) {
    case kAccept:
      if (byte < 0x80) return kAccept;
      if (byte >= 0xC2 && byte <= 0xDF) return kNeedOne;
      if (byte == 0xE0) return kAfterE0;
      if (byte == 0xED) return kAfterED;
      if (byte >= 0xE1 && byte <= 0xEF) return kNeedTwo;
      if (byte == 0xF0) return kAfterF0;
      if (byte == 0xF4) return kAfterF4;
      if (byte >= 0xF1 && byte <= 0xF3) return kNeedThree;
      return kReject;
    case kNeedOne: return continuation ? kAccept : kReject;
    case kNeedTwo: return continuation ? kNeedOne : kReject;
    case kNeedThree: return continuation ? kNeedTwo : kReject;
    case kAfterE0: return byte >= 0xA0 && byte <= 0xBF ? kNeedOne : kReject;
    case kAfterED: return byte >= 0x80 && byte <= 0x9F ? kNeedOne : kReject;
    case kAfterF0: return byte >= 0x90 && byte <= 0xBF ? kNeedTwo : kReject;
    case kAfterF4: return byte >= 0x80 && byte <= 0x8F ? kNeedTwo : kReject;
    default: return kReject;
  }
}

// For each byte, the next state from every state, packed in one word: the
// next state from state s is kept, times 6, in bits 6s to 6s + 5, so the
// current state times 6 is the shift that finds it. A byte then costs one
// load and one shift without a branch; text that mixes scripts changes
// between one- and multi-byte forms every few bytes, which made a branching
// check mispredict.
constexpr std::array<std::uint64_t, 256> kTransitions = [] {
  std::array<std::uint64_t, 256> rows{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    for (unsigned state = kAccept; state <= kAfterF4; ++state) {
      rows[byte] |= std::uint64_t{next_state(state, byte) * 6} << (state * 6);
    }
  }
  return rows;
}();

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
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  // Only the low six bits hold the state; the shift ignores the others.
  std::uint64_t state = kAccept * 6;
  std::size_t i = 0;
  while (i < bytes.size()) {
    if ((state & 63) == kAccept * 6) i = skip_ascii(bytes, i);
    const std::size_t stop = std::min(bytes.size(), i + 16);
    for (; i < stop; ++i) state = kTransitions[data[i]] >> (state & 63);
    if ((state & 63) == kReject * 6) return false;
  }
  return (state & 63) == kAccept * 6;
}

std::size_t utf8_complete_length(std::string_view bytes) {
  const auto is_continuation = [](unsigned char byte) { return (byte & 0xC0) == 0x80; };
  std::size_t start = bytes.size();
  while (start > 0 && bytes.size() - start < 3 && is_continuation(static_cast<unsigned char>(bytes[start - 1]))) --start;
  if (start == 0) return bytes.size();
  const auto lead = static_cast<unsigned char>(bytes[start - 1]);
  const std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 1;
  return bytes.size() - (start - 1) < length ? start - 1 : bytes.size();
}

}  // namespace ovek::util
