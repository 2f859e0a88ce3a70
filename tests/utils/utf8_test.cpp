#include "utils/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

struct DecodeCase {
  const char* label;
  std::string bytes;
  std::size_t length;  // 0: not well-formed
  std::uint32_t code_point;
};

TEST(Utf8, DecodesWellFormedSequencesOnly) {
  const std::vector<DecodeCase> cases = {
      {"ascii", "A", 1, 0x41},
      {"two bytes", "\xC3\xA9", 2, 0xE9},
      {"three bytes", "\xE2\x80\x94", 3, 0x2014},
      {"four bytes", "\xF0\x9F\x98\x80", 4, 0x1F600},
      {"the last code point", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"a stray continuation byte", "\x80", 0, 0},
      {"an overlong slash", "\xC0\xAF", 0, 0},
      {"an overlong three-byte form", "\xE0\x80\xAF", 0, 0},
      {"a surrogate", "\xED\xA0\x80", 0, 0},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0, 0},
      {"cut short", "\xE2\x80", 0, 0},
      {"a lead byte before ASCII",
       "\xC3"
       "A",
       0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::uint32_t cp = 0;
    EXPECT_EQ(decode_utf8(c.bytes, 0, cp), c.length);
    if (c.length != 0) {
      EXPECT_EQ(cp, c.code_point);
      std::string again;
      append_utf8(again, cp);
      EXPECT_EQ(again, c.bytes) << "encoding gives the bytes back";
    }
  }
  std::uint32_t cp = 0;
  EXPECT_EQ(decode_utf8("a", 1, cp), 0u) << "past the end";
}

TEST(Utf8, CountsCodePoints) {
  EXPECT_EQ(utf8_code_points(""), 0u);
  EXPECT_EQ(utf8_code_points("Memo"), 4u);
  EXPECT_EQ(utf8_code_points("Caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80"), 8u);
}

}  // namespace
}  // namespace orvane
