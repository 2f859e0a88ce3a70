#include "utils/ids.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace orvane {
namespace {

TEST(Uuid4, CanonicalLowerCaseVersion4) {
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = uuid4();
    ASSERT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(UrlSafeBase64, KnownVectorsWithoutPadding) {
  EXPECT_EQ(url_safe_base64(""), "");
  EXPECT_EQ(url_safe_base64("f"), "Zg");
  EXPECT_EQ(url_safe_base64("fo"), "Zm8");
  EXPECT_EQ(url_safe_base64("foo"), "Zm9v");
  EXPECT_EQ(url_safe_base64("foobar"), "Zm9vYmFy");
  // Bytes whose standard encoding would use "+" and "/".
  EXPECT_EQ(url_safe_base64("\xFB\xFF\xBF"), "-_-_");
  EXPECT_EQ(url_safe_base64("\xFF\xFF"), "__8");
}

TEST(UrlSafeToken, ThirtyTwoBytesGiveFortyThreeCharacters) {
  const std::regex form("[A-Za-z0-9_-]{43}");
  const std::string a = url_safe_token(32);
  const std::string b = url_safe_token(32);
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  EXPECT_NE(a, b);
  EXPECT_EQ(url_safe_token(0), "");
  EXPECT_EQ(url_safe_token(16).size(), 22u);
}

TEST(HexKey, TwoLowerCaseDigitsPerByte) {
  const std::regex form("[0-9a-f]{64}");
  const std::string a = hex_key(32);
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  EXPECT_NE(a, hex_key(32));
  EXPECT_EQ(hex_key(1).size(), 2u);
}

}  // namespace
}  // namespace orvane
