#include "auth_request.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "state.h"
#include "support/fake_clock.h"
#include "support/loopback_socket.h"
#include "support/recording_logger.h"
#include "support/scripted_http_server.h"
#include "support/wait_until.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using test::FakeClock;
using test::RecordingLogger;
using test::RefusingPort;
using test::ScriptedAnswer;
using test::ScriptedHttpServer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The clock's start; sleeps move it on at once.
constexpr std::chrono::sys_seconds kStart{std::chrono::seconds(1'700'000'000)};

// Hands out scripted tokens, then the fallback; counts every request for one.
class FakeTokens final : public TokenSource {
 public:
  std::optional<std::string> get_valid_access_token() override {
    std::lock_guard lock(mutex_);
    ++fetches;
    if (!script.empty()) {
      auto t = script.front();
      script.pop_front();
      return t;
    }
    return fallback;
  }
  std::optional<std::string> get_api_url() override {
    std::lock_guard lock(mutex_);
    return api_url;
  }

  std::mutex mutex_;
  std::deque<std::optional<std::string>> script;
  std::optional<std::string> fallback = "token-A";
  std::optional<std::string> api_url;
  int fetches = 0;
};

constexpr const char* kEvents = "/activity-service/activity-events";

class RequestHandlerTest : public ::testing::Test {
 protected:
  RequestHandlerTest() { tokens.api_url = server.base_url(); }

  Request& handler() {
    if (!handler_) {
      handler_ = std::make_unique<Request>(tokens, clock, log, timeout, [this] { ++tray_shown; });
    }
    return *handler_;
  }

  void TearDown() override {
    // Bearer tokens never reach a log line.
    for (const auto& line : log.messages()) {
      EXPECT_THAT(line, ::testing::Not(HasSubstr("token-"))) << line;
    }
  }

  ScriptedHttpServer server;
  FakeTokens tokens;
  FakeClock clock{kStart};
  RecordingLogger log;
  Seconds timeout{5};
  int tray_shown = 0;
  std::unique_ptr<Request> handler_;
};

// ------------------------------------------------------------------------------------------------
// Results and the retry matrix

TEST_F(RequestHandlerTest, SuccessfulAnswersBecomeResultMaps) {
  struct Case {
    ScriptedAnswer answer;
    std::string result;
  };
  const std::vector<Case> cases = {
      {{204}, R"({"status": "success", "data": null})"},
      {{200, ""}, R"({"data": "", "status": "success"})"},
      {{202, "accepted", "text/plain"}, R"({"data": "accepted", "status": "success"})"},
      {{201, R"({"id": 7, "ok": true})"}, R"({"id": 7, "ok": true})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    server.script("POST", kEvents, {c.answer});
    Json result = handler().make_request(kEvents, "POST", {.body = Json{{"a", 1}}});
    EXPECT_EQ(to_json_text(result), c.result);
  }
  EXPECT_TRUE(clock.sleeps().empty());
  EXPECT_EQ(server.requests().size(), cases.size());
}

struct FailureCase {
  const char* name;
  std::vector<ScriptedAnswer> answers;
  std::vector<std::optional<std::string>> tokens;  // the token store's answers, in order
  std::size_t requests;
  std::vector<double> waits;
  std::string message;
  std::optional<int> status;
  bool auth;
  int token_fetches;
};

TEST_F(RequestHandlerTest, FailedAnswersFollowTheRetryRules) {
  const std::vector<FailureCase> cases = {
      {"401 twice: the same token is sent again at once, then the status failure",
       {{401, "bad token"}, {401, "bad token"}},
       {"token-A", "token-A"},
       2,
       {},
       "Request failed with status 401: bad token",
       401,
       true,
       2},
      {"403 and the re-fetch yields nothing",
       {{403, "no"}},
       {"token-A", std::nullopt},
       1,
       {},
       "Authentication failed. Your session has expired and could not be renewed. Please log in "
       "again.",
       403,
       true,
       2},
      {"403 is never retried with back-off",
       {{403, "no"}, {403, "no"}, {200, "{}"}},
       {"token-A", "token-B"},
       2,
       {},
       "Request failed with status 403: no",
       403,
       true,
       2},
      {"500 naming authentication: one re-fetch, then back-off like any server error",
       {{500, "Authentication backend down"},
        {500, "Authentication backend down"},
        {500, "Authentication backend down"}},
       {"token-A", "token-A"},
       3,
       {2.0},
       "Request failed with status 500: Authentication backend down",
       500,
       true,
       2},
      {"three 503s",
       {{503, "busy"}, {503, "busy"}, {503, "busy"}},
       {},
       3,
       {1.0, 2.0},
       "Request failed with status 503: busy",
       503,
       false,
       1},
      {"three 429s",
       {{429, "slow down"}, {429, "slow down"}, {429, "slow down"}},
       {},
       3,
       {60.0, 60.0},
       "Request failed with status 429: slow down",
       429,
       false,
       1},
      {"404 fails at once",
       {{404, "not here"}},
       {},
       1,
       {},
       "Request failed with status 404: not here",
       404,
       false,
       1},
      {"an unlisted server error is retried too",
       {{507, "full"}, {507, "full"}, {507, "full"}},
       {},
       3,
       {1.0, 2.0},
       "Request failed with status 507: full",
       507,
       false,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHttpServer s;
    FakeTokens t;
    t.api_url = s.base_url();
    t.script.assign(c.tokens.begin(), c.tokens.end());
    FakeClock k{kStart};
    int shown = 0;
    Request r(t, k, log, timeout, [&] { ++shown; });
    s.script("POST", kEvents, c.answers);
    try {
      r.make_request(kEvents, "POST", {.body = Json{{"a", 1}}});
      ADD_FAILURE() << "no error";
    } catch (const RequestError& e) {
      EXPECT_EQ(e.what(), c.message);
      EXPECT_EQ(e.status_code, c.status);
      EXPECT_EQ(e.is_auth_error, c.auth);
      EXPECT_FALSE(e.is_network_error);
    }
    EXPECT_EQ(s.requests().size(), c.requests);
    EXPECT_EQ(k.sleeps(), c.waits);
    EXPECT_EQ(t.fetches, c.token_fetches);
    EXPECT_EQ(shown, c.auth ? 1 : 0);
  }
}

TEST_F(RequestHandlerTest, ARefetchedTokenIsSentOnTheNextAttempt) {
  tokens.script = {"token-A", "token-B"};
  server.script("POST", kEvents, {{401, "expired"}, {200, R"({"ok": true})"}});
  Json result = handler().make_request(kEvents, "POST", {.body = Json{{"a", 1}}});
  EXPECT_EQ(result, Json({{"ok", true}}));
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer token-A");
  EXPECT_EQ(reqs[1].header("Authorization"), "Bearer token-B");
  EXPECT_TRUE(clock.sleeps().empty());
  EXPECT_TRUE(
      log.has(LogLevel::warning, "Auth error detected (status 401), attempting token refresh"));
}

TEST_F(RequestHandlerTest, AServerErrorThenSuccessWaitsOnce) {
  server.script("GET", "/x", {{502, "gateway"}, {200, R"({"n": 1})"}});
  EXPECT_EQ(handler().make_request("/x"), Json({{"n", 1}}));
  EXPECT_EQ(clock.sleeps(), std::vector<double>{1.0});
  EXPECT_TRUE(log.has(LogLevel::warning, "Request failed with status 502, retrying in 1.0s"));
}

TEST_F(RequestHandlerTest, RefusedConnectionsEndAsANetworkFailure) {
  RefusingPort refusing;
  try {
    handler().make_request(kEvents, "POST",
                           {.body = Json{{"a", 1}}, .base_url = refusing.base_url()});
    ADD_FAILURE() << "no error";
  } catch (const RequestError& e) {
    EXPECT_STREQ(e.what(),
                 "Unable to connect to Orvane servers. Please check your internet connection and "
                 "try again.");
    EXPECT_EQ(e.status_code, std::nullopt);
    EXPECT_TRUE(e.is_network_error);
    EXPECT_FALSE(e.is_auth_error);
  }
  EXPECT_EQ(clock.sleeps(), (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(tray_shown, 0);
  EXPECT_TRUE(log.has(LogLevel::warning, "Retrying request in 2.0s due to network error"));
  int network_lines = 0;
  for (const auto& [level, line, has_exception] : log.records()) {
    if (level == LogLevel::error && line.starts_with("Network error on attempt ")) ++network_lines;
  }
  EXPECT_EQ(network_lines, 3);
}

TEST_F(RequestHandlerTest, ATokenRefetchOnTheLastAttemptEndsTheCall) {
  // Two attempts time out (no response), the third is refused as unauthorised; the re-fetch
  // yields a token but no attempt is left.
  timeout = Seconds(0.2);
  server.script("POST", kEvents,
                {{200, "{}", "application/json", {}, std::chrono::milliseconds(3000)},
                 {200, "{}", "application/json", {}, std::chrono::milliseconds(3000)},
                 {401, "unauthorized"}});
  try {
    handler().make_request(kEvents, "POST", {.body = Json{{"a", 1}}});
    ADD_FAILURE() << "no error";
  } catch (const RequestError& e) {
    EXPECT_STREQ(e.what(), "Request failed after 3 attempts");
    EXPECT_EQ(e.status_code, std::nullopt);
    EXPECT_FALSE(e.is_auth_error);
    EXPECT_FALSE(e.is_network_error);
  }
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(clock.sleeps(), (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(tokens.fetches, 2);
}

TEST_F(RequestHandlerTest, ATokenEchoedInAnErrorBodyGoesNoFurther) {
  // A server that quotes the request back: neither the first token nor the re-fetched one may
  // reach a log line or the error text, which callers log.
  tokens.script = {"token-A", "token-B"};
  server.script("POST", kEvents,
                {{401, "unauthorized: Bearer token-A"}, {401, "unauthorized: Bearer token-B"}});
  try {
    handler().make_request(kEvents, "POST", {.body = Json{{"a", 1}}});
    ADD_FAILURE() << "no error";
  } catch (const RequestError& e) {
    EXPECT_STREQ(e.what(), "Request failed with status 401: unauthorized: Bearer [redacted]");
    EXPECT_EQ(e.status_code, 401);
    EXPECT_TRUE(e.is_auth_error);
  }
  EXPECT_EQ(server.requests().size(), 2u);
}

// ------------------------------------------------------------------------------------------------
// Bounded answers

// A loopback server whose every answer is a 200 with a body of `total` bytes, sent in slices for
// as long as the client keeps reading; it counts, per connection, what it got across.
class OversizedAnswerServer {
 public:
  OversizedAnswerServer(std::size_t total, bool announce_length)
      : total_(total),
        announce_(announce_length),
        listener_(test::loopback::open_socket(true, port_)) {
    if (listener_ == test::loopback::kNoSocket)
      throw std::runtime_error("cannot listen on loopback");
    thread_ = std::thread([this] { serve(); });
  }
  ~OversizedAnswerServer() {
    stop_ = true;
    thread_.join();
    test::loopback::close_socket(listener_);
  }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Bytes of the body sent on each connection, in order; only the finished ones.
  std::vector<std::size_t> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  void serve() {
    while (!stop_) {
      const auto c = test::loopback::accept_connection(listener_, 50ms);
      if (c == test::loopback::kNoSocket) continue;
      answer(c);
      test::loopback::close_socket(c);
    }
  }
  void answer(test::loopback::Socket c) {
    // The request: headers, then a body of Content-Length bytes.
    std::string request;
    char buf[4096];
    std::size_t header_end = std::string::npos;
    while (header_end == std::string::npos) {
      const auto n = test::loopback::receive_some(c, buf, sizeof buf, 5s);
      if (n <= 0) return;
      request.append(buf, static_cast<std::size_t>(n));
      header_end = request.find("\r\n\r\n");
    }
    std::size_t want = 0;
    if (auto at = request.find("Content-Length: "); at != std::string::npos)
      want = std::stoul(request.substr(at + 16));
    while (request.size() < header_end + 4 + want) {
      const auto n = test::loopback::receive_some(c, buf, sizeof buf, 5s);
      if (n <= 0) return;
      request.append(buf, static_cast<std::size_t>(n));
    }
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
    head += announce_ ? "Content-Length: " + std::to_string(total_) + "\r\n"
                      : std::string("Connection: close\r\n");
    head += "\r\n";
    if (!test::loopback::send_all(c, head)) return;
    const std::string slice(64 << 10, ' ');
    std::size_t done = 0;
    while (done < total_ && !stop_) {
      const std::size_t n = std::min(slice.size(), total_ - done);
      if (!test::loopback::send_all(c, std::string_view(slice).substr(0, n)))
        break;  // the client closed the connection
      done += n;
    }
    std::lock_guard lock(mutex_);
    sent_.push_back(done);
  }

  std::size_t total_;
  bool announce_;
  int port_ = 0;
  test::loopback::Socket listener_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::size_t> sent_;
  std::thread thread_;
};

// An answer far larger than any the platform sends is not read to its end: the client hangs up
// soon after the limit, and the call ends as a network failure.
TEST_F(RequestHandlerTest, AnOversizedAnswerIsCutOffAndIsANetworkFailure) {
  constexpr std::size_t kTotal = std::size_t{256} << 20;
  for (const bool announced : {true, false}) {
    SCOPED_TRACE(announced ? "length announced" : "read until the connection closes");
    OversizedAnswerServer big(kTotal, announced);
    try {
      handler().make_request(kEvents, "POST", {.body = Json{{"a", 1}}, .base_url = big.base_url()});
      ADD_FAILURE() << "no error";
    } catch (const RequestError& e) {
      EXPECT_TRUE(e.is_network_error) << e.what();
      EXPECT_EQ(e.status_code, std::nullopt);
    }
    // The server notices the hang-up a moment after the client has moved on.
    ASSERT_TRUE(test::wait_until([&] { return big.sent().size() == 3u; }))
        << "three attempts, each cut off";
    const auto sent = big.sent();
    for (std::size_t n : sent) {
      // What the client took plus what the loopback buffers hold: nowhere near the whole body.
      EXPECT_LT(n, std::size_t{64} << 20);
    }
    EXPECT_TRUE(log.contains("answer longer than " + std::to_string(MAX_RESPONSE_BYTES)));
  }
}

// A failed answer's body goes into the error text and its log line only as its first few
// kilobytes, redacted before the cut (a token across the cut is not left half shown), with the
// whole length noted.
TEST_F(RequestHandlerTest, AHugeErrorBodyIsCutAfterRedactionWithItsLengthNoted) {
  std::string body(ERROR_BODY_LIMIT - 5, 'e');
  body += "Bearer token-A";
  body += std::string(1 << 20, 'z');
  server.script("POST", kEvents, {{503, body}, {503, body}, {503, body}});
  std::string message;
  try {
    handler().make_request(kEvents, "POST", {.body = Json{{"a", 1}}});
    ADD_FAILURE() << "no error";
  } catch (const RequestError& e) {
    message = e.what();
    EXPECT_EQ(e.status_code, 503);
  }
  const std::string redacted = std::string(ERROR_BODY_LIMIT - 5, 'e') + "Bearer [redacted]";
  const std::string expected =
      "Request failed with status 503: " + redacted.substr(0, ERROR_BODY_LIMIT) + "... [" +
      std::to_string(body.size() - 7 + 10) + " bytes in all]";
  EXPECT_EQ(message, expected);
  EXPECT_TRUE(log.has(LogLevel::error, expected));
}

// ------------------------------------------------------------------------------------------------
// What is sent

TEST_F(RequestHandlerTest, SendsHeadersTokenAndCamelCasedAsciiBody) {
  server.script("POST", kEvents, {{204}});
  Json body = {{"event_source_kind", "doc"},
               {"raw_payload", {{"doc_path", "C:\\Users\\zoë\\naïve.docx"}, {"page_no", 3}}},
               {"attr_list", Json::array({{{"inner_key", "x_y"}}})}};
  handler().make_request(kEvents, "POST",
                         {.body = body,
                          .headers = {{"content-type", "application/json"},
                                      {"Authorization", "Basic nope"},
                                      {"X-Extra", "1"}}});
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  const auto& r = reqs[0];
  EXPECT_EQ(r.header("Content-Type"), "application/json");  // the caller's value wins
  EXPECT_EQ(r.header("Accept"), "application/vnd.api+json");
  EXPECT_EQ(r.header("Authorization"), "Bearer token-A");  // over the caller's
  EXPECT_EQ(r.header("X-Extra"), "1");
  EXPECT_EQ(
      r.body,
      R"({"eventSourceKind": "doc", "rawPayload": {"docPath": "C:\\Users\\zo\u00eb\\na\u00efve.docx", "pageNo": 3}, "attrList": [{"innerKey": "x_y"}]})");
  for (unsigned char c : r.body) EXPECT_LT(c, 0x80);
}

TEST_F(RequestHandlerTest, JoinsBaseAndEndpointWithOrWithoutALeadingSlash) {
  for (const char* endpoint :
       {"/activity-service/activity-events", "activity-service/activity-events",
        "//activity-service/activity-events"}) {
    SCOPED_TRACE(endpoint);
    server.clear_requests();
    server.script("GET", kEvents, {{200, "{}"}});
    handler().make_request(endpoint);
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].target, kEvents);
  }
  // A base ending in "/" is used as it is.
  server.clear_requests();
  server.set_fallback({200, "{}"});
  handler().make_request(kEvents, "GET", {.base_url = server.base_url() + "/gw/"});
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/gw//activity-service/activity-events");
}

TEST_F(RequestHandlerTest, EmptyBodyQueryAndLowerCaseMethod) {
  server.script("POST", "/q", {{200, "{}"}});
  handler().make_request(
      "q", "post",
      {.body = Json::object(), .query_params = {{"day", "2024-05-01"}, {"who", "a b&c"}}});
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].body, "");
  EXPECT_EQ(reqs[0].target, "/q?day=2024-05-01&who=a+b%26c");
}

TEST_F(RequestHandlerTest, TheHeldApiUrlIsRefreshedAndAGivenBaseWins) {
  tokens.api_url = std::nullopt;
  auto& h = handler();  // created while the store knows no URL
  EXPECT_EQ(h.api_base_url(), std::nullopt);
  try {
    h.make_request("/x");
    ADD_FAILURE() << "no error";
  } catch (const RequestError& e) {
    EXPECT_STREQ(e.what(), "Unable to connect to Orvane servers. Please log in again.");
    EXPECT_TRUE(e.is_auth_error);
    EXPECT_EQ(e.status_code, std::nullopt);
  }
  EXPECT_EQ(tokens.fetches, 0);  // nothing asked, nothing sent
  EXPECT_EQ(tray_shown, 1);

  // A given base needs no organisation URL.
  server.script("GET", "/x", {{200, "{}"}});
  h.make_request("/x", "GET", {.base_url = server.base_url()});

  tokens.api_url = server.base_url();
  server.script("GET", "/y", {{200, "{}"}});
  h.make_request("/y");
  EXPECT_EQ(h.api_base_url(), server.base_url());
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(RequestHandlerTest, NoTokenMeansNothingIsSent) {
  tokens.fallback = std::nullopt;
  for (bool raw : {false, true}) {
    SCOPED_TRACE(raw);
    try {
      if (raw) {
        handler().make_raw_request("POST", kEvents, Json{{"a", 1}});
      } else {
        handler().make_request(kEvents, "POST", {.body = Json{{"a", 1}}});
      }
      ADD_FAILURE() << "no error";
    } catch (const RequestError& e) {
      EXPECT_STREQ(e.what(), "Your session has expired. Please log in again to continue tracking.");
      EXPECT_TRUE(e.is_auth_error);
    }
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(tray_shown, 1);  // only the live call touches the tray
}

TEST_F(RequestHandlerTest, RawRequestsUseTheJsonApiHeadersAndTheGivenBase) {
  server.script("PUT", "/gw/e", {{200, "{}"}});
  handler().make_raw_request("PUT", "/e", Json{{"entry_id", "1"}}, server.base_url() + "/gw");
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/vnd.api+json");
  EXPECT_EQ(reqs[0].body, R"({"entryId": "1"})");
}

TEST_F(RequestHandlerTest, AnUnsupportedMethodIsADataError) {
  try {
    handler().make_request("/x", "TRACE");
    ADD_FAILURE() << "no error";
  } catch (const RequestError& e) {
    EXPECT_STREQ(e.what(), "Request processing error: Unsupported HTTP method: TRACE");
    EXPECT_EQ(e.status_code, std::nullopt);
    EXPECT_FALSE(e.is_auth_error);
    EXPECT_FALSE(e.is_network_error);
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(
      log.has(LogLevel::error, "Data error during request: Unsupported HTTP method: TRACE"));
}

// ------------------------------------------------------------------------------------------------
// Rules

TEST(RequestRules, KeyConversion) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"event_source_kind", "eventSourceKind"},
      {"raw_payload", "rawPayload"},
      {"user_ID", "userId"},
      {"plain", "plain"},
      {"camelAlready", "camelAlready"},
      {"_private_key", "PrivateKey"},
      {"double__underscore", "doubleUnderscore"},
      {"trailing_", "trailing"},
      {"a_BCD_e", "aBcdE"},
      {"", ""},
      // Every letter is case-mapped, not only ASCII ones.
      {"page_\u00e9t\u00e9", "page\u00c9t\u00e9"},
      {"doc_\u00c9T\u00c9", "doc\u00c9t\u00e9"},
      {"\u00e9t\u00e9_\u03c3\u039f\u03a6\u0399\u0391",
       "\u00e9t\u00e9\u03a3\u03bf\u03c6\u03b9\u03b1"},
      {"name_\xff\xfeX", "name\xff\xfex"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(AuthenticatedRequestHandler::_to_camel(in), out) << in;
  }
  Json nested = {{"outer_key", {{"inner_key", Json::array({{{"deep_key", "text_value"}}, 1})}}}};
  EXPECT_EQ(to_json_text(AuthenticatedRequestHandler::_camel_dict(nested)),
            R"({"outerKey": {"innerKey": [{"deepKey": "text_value"}, 1]}})");
  // Inside raw_payload as well as at the top level.
  Json metadata = {{"page_\u00e9t\u00e9", "x"},
                   {"raw_payload", {{"metadata", {{"doc_\u00c9T\u00c9", "y"}}}}}};
  EXPECT_EQ(AuthenticatedRequestHandler::_camel_dict(metadata),
            (Json{{"page\u00c9t\u00e9", "x"},
                  {"rawPayload", {{"metadata", {{"doc\u00c9t\u00e9", "y"}}}}}}));
}

TEST(RequestRules, AuthErrorsAndRetries) {
  using H = AuthenticatedRequestHandler;
  EXPECT_TRUE(H::_is_auth_error(401));
  EXPECT_TRUE(H::_is_auth_error(403));
  EXPECT_TRUE(H::_is_auth_error(500, "Invalid Token supplied"));
  EXPECT_TRUE(H::_is_auth_error(400, "TOKEN EXPIRED"));
  EXPECT_FALSE(H::_is_auth_error(500, "database down"));
  for (int s : {401, 403, 400, 404, 422, 499, 200, 302}) EXPECT_FALSE(H::_should_retry(s)) << s;
  for (int s : {429, 500, 502, 503, 504, 501, 599}) EXPECT_TRUE(H::_should_retry(s)) << s;
}

TEST(RequestRules, FormEncoding) {
  EXPECT_EQ(form_urlencode({{"grant_type", "refresh_token"}, {"x", "a b+c/d=é~"}}),
            "grant_type=refresh_token&x=a+b%2Bc%2Fd%3D%C3%A9~");
}

// ------------------------------------------------------------------------------------------------
// The signed-out tray after an authentication failure

class RecordingIcon final : public IconProtocol {
 public:
  void set_image(const std::string& path) override {
    if (fail) throw std::runtime_error("cannot load " + path);
    events.push_back("image:" + std::filesystem::path(path).filename().string());
  }
  void set_title(const std::string&) override {}
  void run() override {}
  void stop() override {}
  bool fail = false;
  std::vector<std::string>& events;
  explicit RecordingIcon(std::vector<std::string>& e) : events(e) {}
};

TEST_F(RequestHandlerTest, AnAuthFailureShowsTheCrossIconThenRebuildsTheMenu) {
  std::vector<std::string> events;
  auto icon = std::make_shared<RecordingIcon>(events);
  state::set_icon(icon);
  state::install_update_menu([&] { events.push_back("update_menu"); });

  Request r(tokens, clock, log, timeout,
            state::show_signed_out_tray);  // as the program installs it
  server.script("GET", "/x", {{401, "no"}, {401, "no"}});
  EXPECT_THROW(r.make_request("/x"), RequestError);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_THAT(events[0], ::testing::StartsWith("image:Cross"));
  EXPECT_EQ(events[1], "update_menu");

  // A failing step is logged; the caller still gets the same error.
  icon->fail = true;
  server.script("GET", "/x", {{401, "no"}, {401, "no"}});
  try {
    r.make_request("/x");
    ADD_FAILURE() << "no error";
  } catch (const RequestError& e) {
    EXPECT_EQ(e.status_code, 401);
    EXPECT_TRUE(e.is_auth_error);
  }
  bool logged = false;
  for (const auto& [level, line, has_exception] : log.records()) {
    logged |= level == LogLevel::error && line.starts_with("Error updating icon: cannot load ");
  }
  EXPECT_TRUE(logged);

  // Without an icon (before start-up made it) the failure is logged the same way.
  state::set_icon(nullptr);
  server.script("GET", "/x", {{403, "no"}});
  tokens.script = {"token-A", std::nullopt};
  EXPECT_THROW(r.make_request("/x"), RequestError);
  EXPECT_TRUE(log.has(LogLevel::error, "Error updating icon: the tray icon does not exist yet"));
  state::install_update_menu([] {});
}

TEST_F(RequestHandlerTest, WithoutAnAuthFailureReactionTheTrayIsLeftAlone) {
  std::vector<std::string> events;
  state::set_icon(std::make_shared<RecordingIcon>(events));
  state::install_update_menu([&] { events.push_back("update_menu"); });

  Request r(tokens, clock, log, timeout);
  server.script("GET", "/x", {{401, "no"}, {401, "no"}});
  try {
    r.make_request("/x");
    ADD_FAILURE() << "no error";
  } catch (const RequestError& e) {
    EXPECT_TRUE(e.is_auth_error);
  }
  EXPECT_TRUE(events.empty());
  for (const auto& [level, line, has_exception] : log.records())
    EXPECT_FALSE(line.starts_with("Error updating icon")) << line;
  state::set_icon(nullptr);
  state::install_update_menu([] {});
}

}  // namespace
}  // namespace orvane
