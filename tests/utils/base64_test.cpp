#include "utils/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane {
namespace {

struct Base64Case {
  std::string bytes;
  std::string standard;
  std::string url_safe;
};

// RFC 4648's vectors, then the bytes whose sextets are 62 and 63, where the alphabets differ.
TEST(Base64, EncodesWithEitherAlphabet) {
  const Base64Case cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xFB\xFF\xBF", "+/+/", "-_-_"},
      {std::string("\x00\xFF", 2), "AP8=", "AP8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64(c.bytes), c.standard) << c.standard;
    EXPECT_EQ(url_safe_base64(c.bytes), c.url_safe) << c.url_safe;
  }
}

}  // namespace
}  // namespace orvane
