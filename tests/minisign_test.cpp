/*
 * Exercises minisign parsing and verification with keys and signatures made during the run inside
 * a temporary tree. The fixture's verify chains key parsing, signature parsing, opening the file
 * and checking it, and hands back the first error, so a malformed text and a mismatching package
 * are reported in the same shape. Refusals are compared by their message text, so rewording one in
 * the updater makes a test here fail.
 */
#include "updater/minisign.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "update_fixture.h"
#include "util/unique_fd.h"

namespace ovek::updater {
namespace {

using testing::SigningKey;
using testing::TempTree;

class Minisign : public ::testing::Test {
 protected:
  std::expected<void, std::string> verify(const std::string& key_text, const std::string& signature_text,
                                          const std::string& file) {
    const auto key = parse_public_key(key_text);
    if (!key) return std::unexpected(key.error());
    const auto signature = parse_signature(signature_text);
    if (!signature) return std::unexpected(signature.error());
    util::UniqueFd fd(open(file.c_str(), O_RDONLY | O_CLOEXEC));
    return verify_file(*key, *signature, fd.get());
  }

  // Members are initialized in declaration order, and both the key and the package are created
  // inside this tree, so it has to stay first.
  TempTree tree;
  SigningKey key{tree, "release"};
  std::string package = tree.file("package.tar.gz", std::string(100000, 'p') + "end");
};

TEST_F(Minisign, AcceptsPrehashedSignaturesWithEitherKeyForm) {
  const std::string signature = key.sign(package);
  for (const auto& key_text : {key.public_key(), key.public_key_line()}) {
    const auto verified = verify(key_text, signature, package);
    EXPECT_TRUE(verified) << verified.error();
  }
  // The package was signed by its full path, yet the name carried in the signature is the bare
  // file name.
  EXPECT_EQ(signed_file_name(*parse_signature(signature)), "package.tar.gz");
}

TEST_F(Minisign, RefusesTheLegacyForm) {
  EXPECT_EQ(testing::error_of(parse_signature(key.sign(package, {"-l"}))),
            "the update's signature is in minisign's legacy form; only pre-hashed signatures are accepted");
}

TEST(SignedFileName, IsTheOneFileFieldOfTheTrustedComment) {
  // Fields are separated by tabs and count only when they begin with "file:". So "myfile:" and
  // "release file:" (a space does not separate) give nothing, an empty name is still an answer,
  // and two file fields are ambiguous and give nothing.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"timestamp:1700000000\tfile:ovek-1.0.0-linux-x86_64.tar.gz\thashed", "ovek-1.0.0-linux-x86_64.tar.gz"},
      {"file:with space.tar.gz", "with space.tar.gz"},
      {"timestamp:1\tfile:", ""},
      {"timestamp:1700000000", std::nullopt},
      {"timestamp:1\tmyfile:a.tar.gz", std::nullopt},
      {"release file:a.tar.gz", std::nullopt},
      {"file:a.tar.gz\tfile:b.tar.gz", std::nullopt},
  };
  for (const auto& [comment, name] : cases) {
    Signature signature;
    signature.trusted_comment = comment;
    EXPECT_EQ(signed_file_name(signature), name) << comment;
  }
}

TEST_F(Minisign, TheConfiguredKeyFormIsTheBase64OfTheKeyFile) {
  // Base64 writes 4 characters for every 3 bytes, the last group padded, so 152 characters are 38
  // groups, a key file of 112 to 114 bytes.
  EXPECT_EQ(key.public_key().size(), 152u);
}

TEST_F(Minisign, RefusesChangedContent) {
  const std::string signature = key.sign(package);
  // The length stays the same and only the last byte differs, so neither a size check nor a look
  // at the start of the file would notice.
  testing::write_text(package, std::string(100000, 'p') + "enD");
  EXPECT_EQ(testing::error_of(verify(key.public_key(), signature, package)),
            "the update's signature does not match the downloaded package");
}

TEST_F(Minisign, RefusesASignatureOfAnotherKeyByItsId) {
  const SigningKey other(tree, "other");
  const auto error = testing::error_of(verify(key.public_key(), other.sign(package), package));
  EXPECT_TRUE(error.starts_with("the update was signed with another key (key id ")) << error;
  // The message must also contain the id of the key that was expected, besides its opening words
  // about the other key.
  EXPECT_NE(error.find(key_id_text(parse_public_key(key.public_key())->key_id)), std::string::npos) << error;
}

TEST_F(Minisign, RefusesAnAlteredTrustedComment) {
  // Called for the .minisig file it leaves beside the package; the returned text is not needed.
  key.sign(package);
  std::string file = testing::read_text(package + ".minisig");
  // The search text is 18 characters long, newline included, so the position lands on the first
  // character of the comment's value. The newline also keeps the "untrusted comment: " line from
  // matching.
  const std::size_t at = file.find("\ntrusted comment: ") + 18;
  file.insert(at, "x");
  testing::write_text(package + ".minisig", file);
  const std::string altered = testing::base64_of_file(package + ".minisig");
  EXPECT_EQ(testing::error_of(verify(key.public_key(), altered, package)),
            "the trusted comment of the update's signature has been altered");
  // The trusted comment can be checked without the package, and gives the same refusal.
  EXPECT_EQ(testing::error_of(verify_trusted_comment(*parse_public_key(key.public_key()), *parse_signature(altered))),
            "the trusted comment of the update's signature has been altered");
}

TEST_F(Minisign, RefusesTextThatIsNoSignatureOrKey) {
  const std::string signature = key.sign(package);
  for (const std::string& text : {std::string(), std::string("not base64!"), testing::base64_of_file(package),
                                  signature.substr(0, signature.size() / 2)}) {
    EXPECT_EQ(testing::error_of(parse_signature(text)), "the update's signature is not a minisign signature");
  }
  // Dropping 4 characters removes one whole base64 group: the rest still decodes, but the text has
  // lost its first 3 bytes.
  for (const std::string& text : {std::string(), signature, key.public_key().substr(4)}) {
    EXPECT_EQ(testing::error_of(parse_public_key(text)), "the updater's public key is not a minisign public key");
  }
}

}  // namespace
}  // namespace ovek::updater
