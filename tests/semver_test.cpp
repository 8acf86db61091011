/*
 * Checks that parse_semantic_version accepts only well-formed versions and that the parsed values
 * sort by precedence. Pairs of texts known to be in order run through one parameterised test; the
 * plain tests cover build metadata, the parsed fields and malformed text.
 */
#include "updater/semver.h"

#include <gtest/gtest.h>

namespace ovek::updater {
namespace {

struct Ordered {
  const char* lower;
  const char* higher;
};

// Names the case in test listings.
void PrintTo(const Ordered& value, std::ostream* out) { *out << value.lower << " < " << value.higher; }

class SemverOrder : public ::testing::TestWithParam<Ordered> {};

// Compares both ways round, so an operator that is wrong in one direction is caught. The assertion
// comes first because an empty result must not be dereferenced.
TEST_P(SemverOrder, LowerComesBeforeHigher) {
  const auto lower = parse_semantic_version(GetParam().lower);
  const auto higher = parse_semantic_version(GetParam().higher);
  ASSERT_TRUE(lower && higher);
  EXPECT_LT(*lower, *higher);
  EXPECT_GT(*higher, *lower);
}

// The precedence example of the semantic versioning rules, plus number cases
// that a text comparison gets wrong.
INSTANTIATE_TEST_SUITE_P(Precedence, SemverOrder,
                         ::testing::Values(Ordered{"0.4.0", "0.5.0"}, Ordered{"0.9.0", "0.10.0"},
                                           Ordered{"1.9.9", "2.0.0"}, Ordered{"1.0.0-alpha", "1.0.0-alpha.1"},
                                           Ordered{"1.0.0-alpha.1", "1.0.0-alpha.beta"},
                                           Ordered{"1.0.0-alpha.beta", "1.0.0-beta"},
                                           Ordered{"1.0.0-beta", "1.0.0-beta.2"}, Ordered{"1.0.0-beta.2", "1.0.0-beta.11"},
                                           Ordered{"1.0.0-beta.11", "1.0.0-rc.1"}, Ordered{"1.0.0-rc.1", "1.0.0"},
                                           Ordered{"0.4.0", "v0.4.1"}));

TEST(Semver, BuildMetadataDoesNotCount) {
  EXPECT_EQ(*parse_semantic_version("1.2.3+build.5"), *parse_semantic_version("1.2.3"));
}

// Pre-release parts stay text, even the number "1", and the build metadata "x" is not among them.
TEST(Semver, ReadsTheParts) {
  const auto version = parse_semantic_version("10.20.30-rc.1+x");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->major, 10u);
  EXPECT_EQ(version->minor, 20u);
  EXPECT_EQ(version->patch, 30u);
  EXPECT_EQ(version->pre_release, (std::vector<std::string>{"rc", "1"}));
}

TEST(Semver, RefusesTextOffTheRules) {
  // Numbers may not have leading zeros, in the pre-release part either. The last entry has twenty
  // digits and exceeds what 64 bits can hold, so it is refused and does not wrap round.
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3-a..b", "1.2.3+", "a.b.c",
                           "1.2.3 ", " 1.2.3", "-1.2.3", "1.2.3-a_b", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(parse_semantic_version(text)) << text;
  }
}

}  // namespace
}  // namespace ovek::updater
