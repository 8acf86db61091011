#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace ovek::updater {

// A minisign Ed25519 public key.
struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// A minisign signature over the BLAKE2b-512 hash of the content ("ED"), plus
// the global signature of the trusted comment.
struct Signature {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// The key as configured: the base64 of a whole minisign public-key file (its
// comment line and key line), or the base64 key line alone.
std::expected<PublicKey, std::string> parse_public_key(std::string_view text);

// The base64 of a whole ".minisig" file. The legacy form, signed over the
// content itself, is refused: checking it holds the whole content in memory.
std::expected<Signature, std::string> parse_signature(std::string_view text);

// Checks that the signature is by `key` and that its trusted comment is the
// signer's. Needs no content, so it can run before a download.
std::expected<void, std::string> verify_trusted_comment(const PublicKey& key, const Signature& signature);

// The `file:` field of the trusted comment, which minisign writes as
// "timestamp:<n>\tfile:<name>\thashed"; none when it is absent or repeated.
std::optional<std::string> signed_file_name(const Signature& signature);

// Checks the trusted comment as above and the signature of the content read
// from `fd` (from its start).
std::expected<void, std::string> verify_file(const PublicKey& key, const Signature& signature, int fd);

// Minisign's way of showing a key id ("6CD62E2BD5160FA8").
std::string key_id_text(const std::array<std::uint8_t, 8>& key_id);

}  // namespace ovek::updater
