#include "updater/minisign.h"

#include <fcntl.h>
#include <gtest/gtest.h>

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

  TempTree tree;
  SigningKey key{tree, "release"};
  std::string package = tree.file("package.tar.gz", std::string(100000, 'p') + "end");
};

TEST_F(Minisign, AcceptsPrehashedAndLegacySignaturesWithEitherKeyForm) {
  for (const bool legacy : {false, true}) {
    const std::string signature = key.sign(package, legacy);
    EXPECT_EQ(parse_signature(signature)->prehashed, !legacy);
    for (const auto& key_text : {key.public_key(), key.public_key_line()}) {
      const auto verified = verify(key_text, signature, package);
      EXPECT_TRUE(verified) << (legacy ? "legacy: " : "prehashed: ") << verified.error();
    }
  }
}

TEST_F(Minisign, TheConfiguredKeyFormIsTheBase64OfTheKeyFile) {
  EXPECT_EQ(key.public_key().size(), 152u);
}

TEST_F(Minisign, RefusesChangedContentForBothForms) {
  for (const bool legacy : {false, true}) {
    const std::string signature = key.sign(package, legacy);
    testing::write_text(package, std::string(100000, 'p') + "enD");
    EXPECT_EQ(testing::error_of(verify(key.public_key(), signature, package)),
              "the update's signature does not match the downloaded package");
    testing::write_text(package, std::string(100000, 'p') + "end");
  }
}

TEST_F(Minisign, RefusesASignatureOfAnotherKeyByItsId) {
  const SigningKey other(tree, "other");
  const auto error = testing::error_of(verify(key.public_key(), other.sign(package), package));
  EXPECT_TRUE(error.starts_with("the update was signed with another key (key id ")) << error;
  EXPECT_NE(error.find(key_id_text(parse_public_key(key.public_key())->key_id)), std::string::npos) << error;
}

TEST_F(Minisign, RefusesAnAlteredTrustedComment) {
  key.sign(package);
  std::string file = testing::read_text(package + ".minisig");
  const std::size_t at = file.find("\ntrusted comment: ") + 18;
  file.insert(at, "x");
  testing::write_text(package + ".minisig", file);
  EXPECT_EQ(testing::error_of(verify(key.public_key(), testing::base64_of_file(package + ".minisig"), package)),
            "the trusted comment of the update's signature has been altered");
}

TEST_F(Minisign, RefusesTextThatIsNoSignatureOrKey) {
  const std::string signature = key.sign(package);
  for (const std::string& text : {std::string(), std::string("not base64!"), testing::base64_of_file(package),
                                  signature.substr(0, signature.size() / 2)}) {
    EXPECT_EQ(testing::error_of(parse_signature(text)), "the update's signature is not a minisign signature");
  }
  for (const std::string& text : {std::string(), signature, key.public_key().substr(4)}) {
    EXPECT_EQ(testing::error_of(parse_public_key(text)), "the updater's public key is not a minisign public key");
  }
}

}  // namespace
}  // namespace ovek::updater
