#include "utils/text_folding.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

struct FoldCase {
  const char* name;
  std::string input;
  std::string expected;
};

TEST(FoldToAscii, CompatibilityDecompositionThenAsciiOnly) {
  const FoldCase cases[] = {
      {"plain ASCII", "Quarterly report v2.docx", "Quarterly report v2.docx"},
      {"accents", "Café Ångström naïve", "Cafe Angstrom naive"},
      {"precomposed and combining give the same", "e\xCC\x81t\xC3\xA9", "ete"},
      {"ligature", "\xEF\xAC\x81le", "file"},  // U+FB01
      {"circled digit", "\xE2\x91\xA0", "1"},  // U+2460
      {"vulgar fraction", "\xC2\xBD", "12"},   // 1 U+2044 2
      {"full-width letters", "\xEF\xBC\xA1\xEF\xBC\xA2", "AB"},
      {"no decomposition is dropped",
       "Stra\xC3\x9F"
       "e",
       "Strae"},  // sharp s
      {"non-Latin scripts dropped", "日本語 text Ελλάδα", " text "},
      {"emoji dropped", "ok 😀!", "ok !"},
      {"ASCII controls stay", std::string("a\r\x07\x0b\x0c\tb\0c", 9),
       std::string("a\r\x07\x0b\x0c\tb\0c", 9)},
      {"non-breaking space becomes a space",
       "a\xC2\xA0"
       "b",
       "a b"},
      {"stray continuation byte", "a\x80z", "az"},
      {"invalid lead byte", "a\xFFz", "az"},
      {"truncated sequence at end", "abc\xC3", "abc"},
      {"truncated sequence before ASCII", "ab\xE2\x82z", "abz"},
      {"overlong encoding", "x\xC0\xAFy", "xy"},
      {"encoded surrogate", "x\xED\xA0\x80y", "xy"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fold_to_ascii(c.input), c.expected) << c.name;
  }
}

TEST(ToLowerUtf8, UnicodeLowerCaseCharacterByCharacter) {
  const FoldCase cases[] = {
      {"ASCII", "WINWORD.EXE", "winword.exe"},
      {"accented capitals", "\xC3\x89T\xC3\x89 \xC3\x85", "\xC3\xA9t\xC3\xA9 \xC3\xA5"},
      {"Greek and Cyrillic", "\xCE\x95\xCE\xBB\xCE\xBB \xD0\x9C\xD0\xB8\xD1\x80",
       "\xCE\xB5\xCE\xBB\xCE\xBB \xD0\xBC\xD0\xB8\xD1\x80"},
      {"no lower case keeps the character", "\xE6\x97\xA5\xE6\x9C\xAC 1-2_3",
       "\xE6\x97\xA5\xE6\x9C\xAC 1-2_3"},
      {"already lower", "https://docs.example.com/a", "https://docs.example.com/a"},
      {"invalid bytes kept", "A\x80Z\xFF", "a\x80z\xFF"},
      {"truncated sequence kept", "AB\xC3", "ab\xC3"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_lower_utf8(c.input), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace orvane
