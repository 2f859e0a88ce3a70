#include "utils/json_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvane {
namespace {

struct RealCase {
  double value;
  const char* text;
};

TEST(FormatReal, ShortestRoundTripInTheSystemsNumberForm) {
  const RealCase cases[] = {
      {0.1, "0.1"},
      {1.0, "1.0"},
      {2.5, "2.5"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {-2.5, "-2.5"},
      {-1.0, "-1.0"},
      {100.0, "100.0"},
      {0.30000000000000004, "0.30000000000000004"},
      {1e15, "1000000000000000.0"},
      {1.5e15, "1500000000000000.0"},
      {1e16, "1e+16"},
      {1.5e16, "1.5e+16"},
      {-1e16, "-1e+16"},
      {1e-05, "1e-05"},
      {-1e-05, "-1e-05"},
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {2.86102294921875e-06, "2.86102294921875e-06"},
      {1e100, "1e+100"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {123456.789, "123456.789"},
      {0.5, "0.5"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_real(c.value), c.text) << c.text;
}

TEST(FormatReal, EveryTextReadsBackAsTheSameValue) {
  for (double v : {0.1, 1.0 / 3.0, 2.0 / 3.0 * 1e-7, 123456789.123456789, 6.02214076e23, -9.81}) {
    EXPECT_EQ(std::stod(format_real(v)), v) << format_real(v);
  }
}

TEST(FormatReal, NonFiniteValues) {
  EXPECT_EQ(format_real(std::numeric_limits<double>::quiet_NaN()), "NaN");
  EXPECT_EQ(format_real(std::numeric_limits<double>::infinity()), "Infinity");
  EXPECT_EQ(format_real(-std::numeric_limits<double>::infinity()), "-Infinity");
}

TEST(JsonText, CompactFormKeepsMemberOrderAndUsesTheSystemsSeparators) {
  Json v = Json::object();
  v["zeta"] = 1;
  v["alpha"] = Json::array({1, 2.5, "x", nullptr, true, false});
  v["mid"] = Json::object({{"b", -3}, {"a", 1e16}});
  v["empty_list"] = Json::array();
  v["empty_obj"] = Json::object();
  EXPECT_EQ(
      to_json_text(v),
      R"({"zeta": 1, "alpha": [1, 2.5, "x", null, true, false], "mid": {"b": -3, "a": 1e+16}, )"
      R"("empty_list": [], "empty_obj": {}})");
}

TEST(JsonText, NumbersInsideValues) {
  Json v = Json::array({0.1, 1.0, 2.5, 1e15, 1e16, 1e-05, 0.0001, 2.86102294921875e-06, -7, -0.5,
                        std::numeric_limits<std::int64_t>::min(),
                        std::numeric_limits<std::uint64_t>::max()});
  EXPECT_EQ(to_json_text(v),
            "[0.1, 1.0, 2.5, 1000000000000000.0, 1e+16, 1e-05, 0.0001, 2.86102294921875e-06, -7, "
            "-0.5, -9223372036854775808, 18446744073709551615]");
}

TEST(JsonText, NonFiniteRealsBecomeNull) {
  Json v = Json::array(
      {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()});
  EXPECT_EQ(to_json_text(v), "[null, null]");
}

struct TextCase {
  const char* name;
  std::string input;
  std::string json;
};

TEST(JsonText, StringsAreAsciiWithEscapes) {
  const TextCase cases[] = {
      {"plain", "hello world", R"("hello world")"},
      {"quotes and backslash", "say \"hi\" \\ C:\\Users", R"("say \"hi\" \\ C:\\Users")"},
      {"slash stays", "a/b", R"("a/b")"},
      {"named controls", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"other controls", std::string("\x00\x01\x1f\x7f", 4), R"("\u0000\u0001\u001f\u007f")"},
      {"accents", "Café Ångström", R"("Caf\u00e9 \u00c5ngstr\u00f6m")"},
      {"three-byte", "€ 日本", R"("\u20ac \u65e5\u672c")"},
      {"emoji as surrogate pair", "ok 😀", R"("ok \ud83d\ude00")"},
      {"highest code point", "\xF4\x8F\xBF\xBF", R"("\udbff\udfff")"},
      {"stray continuation byte", "a\x80z", R"("a\ufffdz")"},
      {"truncated sequence", "ab\xC3", R"("ab\ufffd")"},
      {"overlong slash", "\xC0\xAF", R"("\ufffd\ufffd")"},
      {"encoded surrogate", "\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_json_text(Json(c.input)), c.json) << c.name;
  }
}

TEST(JsonText, WellFormedTextReadsBackUnchanged) {
  const std::string text = "Réunion \"Q3\"\n\t😀 — ok\x01";
  EXPECT_EQ(Json::parse(to_json_text(Json(text))).get<std::string>(), text);
}

TEST(JsonText, MemberNamesAreEscapedLikeValues) {
  Json v = Json::object({{"clé", "v"}, {"a\"b", 1}});
  EXPECT_EQ(to_json_text(v), R"({"cl\u00e9": "v", "a\"b": 1})");
}

TEST(JsonText, IndentedForm) {
  Json v = Json::object();
  v["name"] = "Zoë";
  v["items"] = Json::array({1, Json::object({{"x", 0.5}}), Json::array()});
  v["none"] = Json::object();
  EXPECT_EQ(to_json_text(v, 4),
            "{\n"
            "    \"name\": \"Zo\\u00eb\",\n"
            "    \"items\": [\n"
            "        1,\n"
            "        {\n"
            "            \"x\": 0.5\n"
            "        },\n"
            "        []\n"
            "    ],\n"
            "    \"none\": {}\n"
            "}");
  EXPECT_EQ(to_json_text(Json::array({1, 2}), 0), "[\n1,\n2\n]");
  EXPECT_EQ(to_json_text(Json(3), 4), "3");
}

TEST(JsonText, BinaryValuesHaveNoText) {
  EXPECT_THROW(to_json_text(Json::binary({1, 2, 3})), std::invalid_argument);
}

}  // namespace
}  // namespace orvane
