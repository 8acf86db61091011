#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace ovek::updater {

// A minisign Ed25519 public key.
struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// A minisign signature: over the content itself (legacy "Ed") or over its
// BLAKE2b-512 hash ("ED"), plus the global signature of the trusted comment.
struct Signature {
  bool prehashed = false;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// The key as configured: the base64 of a whole minisign public-key file (its
// comment line and key line), or the base64 key line alone.
std::expected<PublicKey, std::string> parse_public_key(std::string_view text);

// The base64 of a whole ".minisig" file.
std::expected<Signature, std::string> parse_signature(std::string_view text);

// Checks the signature of the content read from `fd` (from its start) and
// of the trusted comment; a signature by another key is refused.
std::expected<void, std::string> verify_file(const PublicKey& key, const Signature& signature, int fd);

// Minisign's way of showing a key id ("6CD62E2BD5160FA8").
std::string key_id_text(const std::array<std::uint8_t, 8>& key_id);

}  // namespace ovek::updater
