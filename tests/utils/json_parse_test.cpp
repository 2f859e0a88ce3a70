#include "utils/json_parse.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "auth_request.h"
#include "support/fake_clock.h"
#include "support/platform_fixture.h"
#include "support/recording_logger.h"
#include "support/scripted_http_server.h"

namespace orvane {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A value nested `levels` deep followed by one more member: building it copies the deep value
// recursively, which overflows the stack long before 80 000 levels.
std::string nested_answer(int levels) {
  return R"({"a": )" + std::string(levels, '[') + std::string(levels, ']') + R"(, "b": 1})";
}

std::string error_of(std::string_view text, std::size_t max_bytes = OUTSIDE_JSON_NO_SIZE_LIMIT) {
  try {
    parse_outside_json(text, "test answer", max_bytes);
  } catch (const OutsideJsonError& e) {
    return e.what();
  }
  return "";
}

TEST(ParseOutsideJson, RefusesNestingBeyondTheLimitBeforeBuildingIt) {
  EXPECT_EQ(error_of(nested_answer(80000)), "test answer is nested deeper than 256 levels");
  EXPECT_EQ(error_of(std::string(80000, '{')), "test answer is nested deeper than 256 levels");
  // The lenient form refuses it too: depth is never mistaken for plain text.
  EXPECT_THROW(parse_outside_json_or_discarded(nested_answer(80000), "x"), OutsideJsonError);

  // The outermost object counts as one level: 255 arrays inside it make 256.
  const Json at_limit = parse_outside_json(nested_answer(255), "x");
  EXPECT_EQ(at_limit["b"], 1);
  EXPECT_EQ(error_of(nested_answer(256)), "test answer is nested deeper than 256 levels");
}

TEST(ParseOutsideJson, BracketsInsideStringsDoNotCount) {
  const std::string text = R"({"s": ")" + std::string(1000, '[') + R"(\"]", "t": "\\"})";
  const Json value = parse_outside_json(text, "x");
  EXPECT_EQ(value["s"], std::string(1000, '[') + "\"]");
  EXPECT_EQ(value["t"], "\\");
  // Closing brackets too many cannot hide the nesting after them.
  EXPECT_EQ(json_nesting_depth("]]]]" + std::string(300, '['), 256), 257u);
}

TEST(ParseOutsideJson, ErrorsNameWhatWasReadAndNeverQuoteIt) {
  const std::string secret = "rt-0123456789abcdef";
  const std::string message = error_of(R"({"refresh_token": ")" + secret + R"(" oops})");
  EXPECT_THAT(message, HasSubstr("test answer is not valid JSON (syntax error at byte "));
  EXPECT_THAT(message, Not(HasSubstr(secret)));
  EXPECT_TRUE(parse_outside_json_or_discarded("not json", "x").is_discarded());

  EXPECT_EQ(error_of(std::string(11, ' ') + "1", 10),
            "test answer is larger than 10 bytes (12 bytes)");
  EXPECT_EQ(parse_outside_json("[1]", "x", 3), Json::array({1}));
}

TEST(ParseOutsideJson, ADeeplyNestedServiceAnswerIsAClearRequestError) {
  test::ScriptedHttpServer server;
  server.script("POST", "/activity-service/activity-events", {{200, nested_answer(80000)}});
  test::FixedTokens tokens;
  test::FakeClock clock;
  test::RecordingLogger log;
  Request requests(tokens, clock, log);
  RequestOptions options;
  options.body = Json{{"event_id", "e"}};
  options.base_url = server.base_url();
  try {
    requests.make_request("/activity-service/activity-events", "POST", options);
    FAIL() << "no error";
  } catch (const RequestError& e) {
    EXPECT_STREQ(e.what(),
                 "Request processing error: service answer is nested deeper than 256 levels");
    EXPECT_FALSE(e.is_network_error);
    EXPECT_FALSE(e.status_code.has_value());
  }
}

}  // namespace
}  // namespace orvane
