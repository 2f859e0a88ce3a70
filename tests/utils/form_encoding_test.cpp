#include "utils/form_encoding.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(FormEncoding, QuotesEverythingButUnreservedCharacters) {
  struct Case {
    std::string text, percent, form;
  };
  const Case cases[] = {
      {"AZaz09-._~", "AZaz09-._~", "AZaz09-._~"},
      {"a b", "a%20b", "a+b"},
      {"a+b&c=d/e?", "a%2Bb%26c%3Dd%2Fe%3F", "a%2Bb%26c%3Dd%2Fe%3F"},
      {"é", "%C3%A9", "%C3%A9"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percent_encode(c.text), c.percent) << c.text;
    EXPECT_EQ(form_quote(c.text), c.form) << c.text;
    EXPECT_EQ(form_decode(c.form), c.text) << c.form;
    EXPECT_EQ(form_decode(c.percent), c.text) << c.percent;
  }
}

TEST(FormEncoding, DecodesLooselyWhereTheTextIsNotWellFormed) {
  EXPECT_EQ(form_decode("100%"), "100%");
  EXPECT_EQ(form_decode("%zz%4"), "%zz%4");
  EXPECT_EQ(form_decode("%41%4a%4A"), "AJJ");
}

TEST(FormEncoding, ParsesFieldsInOrder) {
  const FormFields expected = {{"grant_type", "refresh_token"}, {"flag", ""}, {"x", "a b=c"}};
  EXPECT_EQ(parse_form("grant_type=refresh_token&flag&x=a+b%3Dc"), expected);
  EXPECT_EQ(parse_form(form_urlencode(expected)),
            (FormFields{{"grant_type", "refresh_token"}, {"flag", ""}, {"x", "a b=c"}}));
  EXPECT_TRUE(parse_form("").empty());
}

}  // namespace
}  // namespace orvane
