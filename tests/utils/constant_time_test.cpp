#include "utils/constant_time.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane {
namespace {

TEST(SecretsEqual, ComparesWholeTexts) {
  EXPECT_TRUE(secrets_equal("", ""));
  EXPECT_TRUE(secrets_equal("abc", "abc"));
  EXPECT_FALSE(secrets_equal("abc", "abd"));
  EXPECT_FALSE(secrets_equal("abc", "ab"));
  EXPECT_FALSE(secrets_equal("", "a"));
  EXPECT_FALSE(secrets_equal(std::string("a\0b", 3), std::string("a\0c", 3)));
}

// A difference in any one byte, at either end or in the middle, in any one bit, is seen.
TEST(SecretsEqual, EveryByteAndBitCounts) {
  const std::string secret(43, 'k');
  for (std::size_t at : {std::size_t{0}, std::size_t{21}, secret.size() - 1}) {
    for (int bit = 0; bit < 8; ++bit) {
      std::string guess = secret;
      guess[at] = static_cast<char>(static_cast<unsigned char>(guess[at]) ^ (1u << bit));
      EXPECT_FALSE(secrets_equal(secret, guess)) << "byte " << at << ", bit " << bit;
    }
  }
}

}  // namespace
}  // namespace orvane
