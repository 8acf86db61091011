/*
 * Decodes minisign public keys and signatures from base64 and checks them with libsodium. Parsing
 * turns the text into the fixed-size arrays of PublicKey and Signature, and the verifying
 * functions work on those. Verification has two stages: the key id and the trusted comment need
 * only the parsed values, while verify_file repeats that stage and then hashes the content from a
 * file descriptor, chunk by chunk. Failures come back as messages in std::expected.
 */
#include "updater/minisign.h"

#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "util/os_error.h"

namespace ovek::updater {
namespace {

constexpr std::string_view kCommentPrefix = "untrusted comment:";
constexpr std::string_view kTrustedCommentPrefix = "trusted comment: ";
constexpr std::size_t kReadChunkBytes = 1 << 16;

// The parsing and verifying functions reach this before their first libsodium call; call_once
// makes repeated and concurrent calls harmless. sodium_init returns 1 when the library is already
// initialised, so only a negative result is a failure.
void initialise_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) std::abort();
  });
}

std::optional<std::string> decode_base64(std::string_view text) {
  // Base64 text is never shorter than the bytes it encodes, so its length is room enough; the
  // resize below cuts the string to the real size.
  std::string decoded(text.size(), '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // Whitespace is skipped, so wrapped text and a trailing newline decode too. Given an end
  // pointer, sodium_base642bin can stop at a foreign character and still succeed, hence the second
  // test that the whole text was consumed.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size(), text.data(), text.size(),
                        " \t\r\n", &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  decoded.resize(length);
  return decoded;
}

// The views point into `text`, whose storage must outlive them. A final newline adds no empty
// line: "a\nb\n" gives "a" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Copies N bytes without looking at the size of `from`, so callers check the decoded length first.
template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& out, std::string_view from) {
  std::memcpy(out.data(), from.data(), N);
}

std::optional<PublicKey> key_from_line(std::string_view line) {
  const auto bytes = decode_base64(line);
  // The 42 bytes are the algorithm tag, the key id and the key: 2 + 8 + 32.
  if (!bytes || bytes->size() != 42 || !bytes->starts_with("Ed")) return std::nullopt;
  PublicKey key;
  copy_bytes(key.key_id, std::string_view(*bytes).substr(2, 8));
  copy_bytes(key.key, std::string_view(*bytes).substr(10, 32));
  return key;
}

// Reads the whole content from the start of `fd`, feeding `consume`.
template <typename Consume>
std::expected<void, std::string> read_all(int fd, Consume consume) {
  std::vector<unsigned char> buffer(kReadChunkBytes);
  off_t offset = 0;
  for (;;) {
    // pread takes its own offset and ignores the descriptor's position, so reading starts at byte
    // 0 even when earlier writes left the position at the end.
    const ssize_t count = pread(fd, buffer.data(), buffer.size(), offset);
    if (count < 0) {
      if (errno == EINTR) continue;
      return std::unexpected("the downloaded update could not be read: " + util::os_error_text(errno));
    }
    if (count == 0) return {};
    consume(buffer.data(), static_cast<std::size_t>(count));
    offset += count;
  }
}

}  // namespace

// Walks the bytes from last to first: A8 0F 16 D5 2B 2E D6 6C becomes "6CD62E2BD5160FA8".
std::string key_id_text(const std::array<std::uint8_t, 8>& key_id) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  // Minisign shows the id as a little-endian number.
  for (auto byte = key_id.rbegin(); byte != key_id.rend(); ++byte) {
    text += kDigits[*byte >> 4];
    text += kDigits[*byte & 0xF];
  }
  return text;
}

std::expected<PublicKey, std::string> parse_public_key(std::string_view text) {
  initialise_sodium();
  const std::string invalid = "the updater's public key is not a minisign public key";
  // The bare key line is tried first. A whole key file decodes to text that begins with its
  // comment, fails the "Ed" test and falls through to the file form.
  if (auto key = key_from_line(text)) return *key;
  const auto file = decode_base64(text);
  if (!file) return std::unexpected(invalid);
  const auto lines = lines_of(*file);
  if (lines.size() < 2 || !lines[0].starts_with(kCommentPrefix)) return std::unexpected(invalid);
  if (auto key = key_from_line(lines[1])) return *key;
  return std::unexpected(invalid);
}

std::expected<Signature, std::string> parse_signature(std::string_view text) {
  initialise_sodium();
  const std::string invalid = "the update's signature is not a minisign signature";
  const auto file = decode_base64(text);
  if (!file) return std::unexpected(invalid);
  const auto lines = lines_of(*file);
  // The lines are the untrusted comment, the main signature, the trusted comment and the global
  // signature; further lines are ignored.
  if (lines.size() < 4 || !lines[0].starts_with(kCommentPrefix) || !lines[2].starts_with(kTrustedCommentPrefix)) {
    return std::unexpected(invalid);
  }
  const auto main_signature = decode_base64(lines[1]);
  const auto global_signature = decode_base64(lines[3]);
  // 74 is tag, key id and signature (2 + 8 + 64). These exact sizes keep the copies below within
  // bounds.
  if (!main_signature || main_signature->size() != 74 || !global_signature || global_signature->size() != 64) {
    return std::unexpected(invalid);
  }
  const std::string_view algorithm = std::string_view(*main_signature).substr(0, 2);
  // The tags differ only in case. verify_file computes a hash of the content, which is what "ED"
  // signs and "Ed" does not.
  if (algorithm == "Ed") {
    return std::unexpected("the update's signature is in minisign's legacy form; only pre-hashed signatures are accepted");
  }
  if (algorithm != "ED") return std::unexpected("the update's signature uses an unknown algorithm");
  Signature signature;
  copy_bytes(signature.key_id, std::string_view(*main_signature).substr(2, 8));
  copy_bytes(signature.signature, std::string_view(*main_signature).substr(10, 64));
  signature.trusted_comment = lines[2].substr(kTrustedCommentPrefix.size());
  copy_bytes(signature.global_signature, *global_signature);
  return signature;
}

std::expected<void, std::string> verify_trusted_comment(const PublicKey& key, const Signature& signature) {
  initialise_sodium();
  // The id serves to give a clear message for a wrong key; the proof of the signer is the
  // signature check below.
  if (signature.key_id != key.key_id) {
    return std::unexpected("the update was signed with another key (key id " + key_id_text(signature.key_id) +
                           ", expected " + key_id_text(key.key_id) + ")");
  }
  // The global signature covers the 64 signature bytes followed by the comment, in this order,
  // which ties the comment to this one signature.
  std::vector<unsigned char> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(), key.key.data()) !=
      0) {
    return std::unexpected("the trusted comment of the update's signature has been altered");
  }
  return {};
}

std::optional<std::string> signed_file_name(const Signature& signature) {
  constexpr std::string_view kFileField = "file:";
  std::optional<std::string> name;
  std::string_view rest = signature.trusted_comment;
  for (;;) {
    const std::size_t tab = rest.find('\t');
    const std::string_view field = rest.substr(0, tab);
    if (field.starts_with(kFileField)) {
      // A second "file:" field makes the name ambiguous, so neither is taken.
      if (name) return std::nullopt;
      name = std::string(field.substr(kFileField.size()));
    }
    if (tab == std::string_view::npos) return name;
    rest.remove_prefix(tab + 1);
  }
}

std::expected<void, std::string> verify_file(const PublicKey& key, const Signature& signature, int fd) {
  if (auto comment = verify_trusted_comment(key, signature); !comment) return comment;
  crypto_generichash_state state;
  // No key and the largest output, 64 bytes, make this plain BLAKE2b-512.
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  auto read = read_all(fd, [&](const unsigned char* data, std::size_t size) {
    crypto_generichash_update(&state, data, size);
  });
  if (!read) return read;
  std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
  crypto_generichash_final(&state, hash.data(), hash.size());
  if (crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(), key.key.data()) != 0) {
    return std::unexpected("the update's signature does not match the downloaded package");
  }
  return {};
}

}  // namespace ovek::updater
