#include "utils/dynamo_serialize.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvane {
namespace {

struct AttrCase {
  std::string name;
  Json value;
  std::string form;  // the encoded value as JSON text
};

TEST(ToAttrValue, EachKindOfValue) {
  const std::vector<AttrCase> cases = {
      {"true", true, R"({"BOOL": true})"},
      {"false", false, R"({"BOOL": false})"},
      {"integer", 5, R"({"N": "5"})"},
      {"zero", 0, R"({"N": "0"})"},
      {"negative", -1, R"({"N": "-1"})"},
      {"unsigned", Json(std::numeric_limits<std::uint64_t>::max()),
       R"({"N": "18446744073709551615"})"},
      {"tenth", 0.1, R"({"N": "0.1"})"},
      {"whole real", 1.0, R"({"N": "1.0"})"},
      {"hours", 0.4, R"({"N": "0.4"})"},
      {"small real", 2.86102294921875e-06, R"({"N": "2.86102294921875e-06"})"},
      {"large real", 1e16, R"({"N": "1e+16"})"},
      {"null", nullptr, R"({"NULL": true})"},
      {"empty text", "", R"({"S": ""})"},
      {"text", "Zoë", R"({"S": "Zo\u00eb"})"},
      {"empty array", Json::array(), R"({"L": []})"},
      {"array", Json::array({1, "a", true}), R"({"L": [{"N": "1"}, {"S": "a"}, {"BOOL": true}]})"},
      {"object", Json{{"name", "a"}}, R"({"M": {"name": {"S": "a"}}})"},
      {"nested", Json{{"images", Json::array({Json{{"page", 2}, {"size_mb", 0.5}}})}},
       R"({"M": {"images": {"L": [{"M": {"page": {"N": "2"}, "size_mb": {"N": "0.5"}}}]}}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_json_text(_to_attr_value(c.value)), c.form);
  }
}

TEST(ToDynamodbItem, KeepsNamesAndOrder) {
  Json fields = Json::object();
  fields["schema_version"] = "1.0";
  fields["captured_at"] = nullptr;
  fields["duration"] = 0.4;
  fields["second_duration"] = 1200;
  fields["is_saved"] = true;
  EXPECT_EQ(to_json_text(to_dynamodb_item(fields)),
            R"({"schema_version": {"S": "1.0"}, "captured_at": {"NULL": true}, )"
            R"("duration": {"N": "0.4"}, "second_duration": {"N": "1200"}, )"
            R"("is_saved": {"BOOL": true}})");
  EXPECT_EQ(to_dynamodb_item(Json::object()), Json::object());
  EXPECT_THROW(to_dynamodb_item(Json::array()), std::invalid_argument);
}

}  // namespace
}  // namespace orvane
