// The stand-in platform as the program the end-to-end tests start: its sign-in pages, token
// endpoint, activity service and the faults it can be told to show.

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "support/standin_platform.h"
#include "utils/form_encoding.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using test::StandinPlatformProcess;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr const char* kEvents = "/activity-service/activity-events";
constexpr const char* kRedirect = "http://127.0.0.1:5174/callback";

// One GET over a plain socket; the whole response as it came.
std::string raw_get(int port, const std::string& target) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return "";
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string response;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string request =
        "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (::send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
      char buf[4096];
      for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) response.append(buf, n);
    }
  }
  ::close(fd);
  return response;
}

// The query of a redirect's Location, decoded.
std::map<std::string, std::string> query_of(const std::string& location) {
  std::map<std::string, std::string> out;
  const auto q = location.find('?');
  if (q == std::string::npos) return out;
  for (auto& [name, value] : parse_form(std::string_view(location).substr(q + 1)))
    out.emplace(std::move(name), std::move(value));
  return out;
}

class StandinPlatformTest : public ::testing::Test {
 protected:
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", platform.port());
    c.set_connection_timeout(5);
    c.set_read_timeout(10);
    return c;
  }
  httplib::Result authorize(const std::string& client_id, const std::string& redirect,
                            const std::string& state = "st-1") {
    return client().Get("/oauth/authorize?client_id=" + percent_encode(client_id) +
                        "&response_type=code&redirect_uri=" + percent_encode(redirect) +
                        "&scope=all&state=" + percent_encode(state));
  }
  // The code of a successful authorisation.
  std::string code_for(const std::string& redirect) {
    auto res = authorize(platform.options().client_id, redirect);
    EXPECT_TRUE(res);
    if (!res) return "";
    EXPECT_EQ(res->status, 302);
    return query_of(res->get_header_value("Location"))["code"];
  }
  httplib::Result token(const std::string& form) {
    return client().Post("/oauth/token", form, "application/x-www-form-urlencoded");
  }
  std::string client_fields() const {
    return "client_id=" + percent_encode(platform.options().client_id) +
           "&client_secret=" + percent_encode(platform.options().client_secret);
  }
  httplib::Result post_event(const std::string& access_token, const Json& event) {
    httplib::Headers headers;
    if (!access_token.empty()) headers.emplace("Authorization", "Bearer " + access_token);
    return client().Post(kEvents, headers, event.dump(), "application/json");
  }
  int post_status(const std::string& access_token, const Json& event) {
    auto res = post_event(access_token, event);
    return res ? res->status : -1;
  }

  StandinPlatformProcess platform;
};

TEST_F(StandinPlatformTest, AuthorisationPageIssuesACodeForTheRegisteredRedirect) {
  // The HTTP client library decodes Location headers, so this one is read off the wire.
  const std::string raw =
      raw_get(platform.port(),
              "/oauth/authorize?client_id=" + percent_encode(platform.options().client_id) +
                  "&response_type=code&redirect_uri=" + percent_encode(kRedirect) +
                  "&state=" + percent_encode("a b+c&d"));
  EXPECT_THAT(raw, StartsWith("HTTP/1.1 302"));
  const auto at = raw.find("\r\nLocation: ");
  ASSERT_NE(at, std::string::npos) << raw;
  const std::string location = raw.substr(at + 12, raw.find("\r\n", at + 2) - at - 12);
  EXPECT_THAT(location, StartsWith(std::string(kRedirect) + "?code="));
  auto q = query_of(location);
  EXPECT_FALSE(q["code"].empty());
  EXPECT_EQ(q["state"], "a b+c&d") << location;

  // Nothing is sent anywhere for an unknown client or a redirect that is not the client's.
  for (const auto& [id, redirect] : std::vector<std::pair<std::string, std::string>>{
           {"someone-else", kRedirect},
           {platform.options().client_id, "http://evil.example/callback"},
           {platform.options().client_id, "http://127.0.0.1@evil.example/callback"},
           {platform.options().client_id, "https://127.0.0.1:5174/callback"},
       }) {
    SCOPED_TRACE(id + " " + redirect);
    auto refused = authorize(id, redirect);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
    EXPECT_FALSE(refused->has_header("Location"));
  }

  platform.command("deny");
  auto denied = authorize(platform.options().client_id, kRedirect, "s2");
  ASSERT_TRUE(denied);
  EXPECT_EQ(denied->status, 302);
  q = query_of(denied->get_header_value("Location"));
  EXPECT_EQ(q["error"], "access_denied");
  EXPECT_EQ(q["state"], "s2");
  EXPECT_EQ(q.count("code"), 0u);
}

TEST_F(StandinPlatformTest, CodeExchange) {
  const std::string code = code_for(kRedirect);
  // The redirect URI must be the one the code was issued for; the secret must be right.
  auto wrong_redirect = token("grant_type=authorization_code&" + client_fields() + "&code=" + code +
                              "&redirect_uri=" + percent_encode("http://127.0.0.1:5175/callback"));
  ASSERT_TRUE(wrong_redirect);
  EXPECT_EQ(wrong_redirect->status, 400);
  auto wrong_secret = token(
      "grant_type=authorization_code&client_id=" + percent_encode(platform.options().client_id) +
      "&client_secret=nope&code=" + code + "&redirect_uri=" + percent_encode(kRedirect));
  ASSERT_TRUE(wrong_secret);
  EXPECT_EQ(wrong_secret->status, 401);

  const std::string form = "grant_type=authorization_code&" + client_fields() + "&code=" + code +
                           "&redirect_uri=" + percent_encode(kRedirect);
  auto res = token(form);
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  const Json answer = Json::parse(res->body);
  EXPECT_FALSE(answer["access_token"].get<std::string>().empty());
  EXPECT_FALSE(answer["refresh_token"].get<std::string>().empty());
  EXPECT_EQ(answer["expires_in"], 3600);
  EXPECT_EQ(answer["api_endpoint"], platform.base_url());
  EXPECT_EQ(answer["orgkey"], "standin-org");
  EXPECT_EQ(post_status(answer["access_token"], Json{{"eventId", "e-1"}}), 202);

  // A code is good for one exchange.
  auto again = token(form);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 400);
  EXPECT_EQ(Json::parse(again->body)["error"], "invalid_grant");
}

TEST_F(StandinPlatformTest, RefreshRotatesTheRefreshToken) {
  const Json first = platform.issue_tokens();
  const std::string form = "grant_type=refresh_token&" + client_fields() + "&refresh_token=" +
                           percent_encode(first["refresh_token"].get<std::string>());
  auto res = token(form);
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  const Json second = Json::parse(res->body);
  EXPECT_NE(second["access_token"], first["access_token"]);
  EXPECT_NE(second["refresh_token"], first["refresh_token"]);
  EXPECT_EQ(post_status(second["access_token"], Json{{"eventId", "e-1"}}), 202);

  auto reused = token(form);
  ASSERT_TRUE(reused);
  EXPECT_EQ(reused->status, 400);

  auto unknown_grant = token("grant_type=password&" + client_fields());
  ASSERT_TRUE(unknown_grant);
  EXPECT_EQ(unknown_grant->status, 400);
  EXPECT_EQ(Json::parse(unknown_grant->body)["error"], "unsupported_grant_type");
}

TEST_F(StandinPlatformTest, ActivityServiceChecksTheTokenAndStoresEvents) {
  const std::string access = platform.issue_tokens()["access_token"];
  const Json event{{"eventId", "e-1"}, {"entryId", "notepad.exe"}, {"eventSourceContext", "Zoë"}};
  EXPECT_EQ(post_status("", event), 401);
  EXPECT_EQ(post_status("not-issued", event), 401);
  auto refused = post_event("not-issued", event);
  ASSERT_TRUE(refused);
  EXPECT_THAT(refused->body, HasSubstr("invalid token"));  // names the problem for the client
  EXPECT_EQ(post_status(access, Json::array({1})), 400);
  EXPECT_EQ(post_status(access, Json{{"entryId", "x"}}), 400);  // no eventId

  EXPECT_EQ(post_status(access, event), 202);
  EXPECT_EQ(post_status(access, event), 202);  // the same event twice: kept, marked
  auto get = client().Get(kEvents);
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 405);

  const Json stored = platform.events();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0]["event"], event);
  EXPECT_EQ(stored[0]["duplicate"], false);
  EXPECT_EQ(stored[1]["duplicate"], true);

  std::ifstream file(platform.events_file());
  std::vector<Json> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(Json::parse(line));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["event"], event);

  // The page of time entries shows it, escaped.
  auto page = client().Get("/");
  ASSERT_TRUE(page);
  EXPECT_THAT(page->body, HasSubstr("<td>Zoë</td>"));
}

TEST_F(StandinPlatformTest, FaultsForTheNextRequestsOrUntilReset) {
  const std::string access = platform.issue_tokens()["access_token"];
  const Json event{{"eventId", "e"}};
  platform.command("fault 503 2");
  EXPECT_EQ(post_status(access, event), 503);
  EXPECT_EQ(post_status(access, event), 503);
  EXPECT_EQ(post_status(access, event), 202);

  platform.command("fault 429");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(post_status(access, event), 429);
  platform.command("reset");
  EXPECT_EQ(post_status(access, event), 202);

  platform.command("fault 401 1");
  EXPECT_EQ(post_status(access, event), 401);

  // The token endpoint only when told so.
  platform.command("fault 500 1 token");
  EXPECT_EQ(post_status(access, event), 202);
  auto res = token("grant_type=refresh_token&" + client_fields() + "&refresh_token=x");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);

  // The same through the control route.
  auto c = client();
  auto set = c.Post("/_control/fault", R"({"status": 502, "count": 1})", "application/json");
  ASSERT_TRUE(set);
  EXPECT_EQ(set->status, 200);
  EXPECT_EQ(post_status(access, event), 502);
  auto bad = c.Post("/_control/fault", R"({"status": "x"})", "application/json");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);

  std::vector<int> statuses;
  for (const auto& r : platform.requests()) {
    if (r["path"] == kEvents) statuses.push_back(r["status"]);
  }
  EXPECT_EQ(statuses, (std::vector<int>{503, 503, 202, 429, 429, 429, 202, 401, 202, 502}));
}

TEST_F(StandinPlatformTest, SlowAnswers) {
  const std::string access = platform.issue_tokens()["access_token"];
  platform.command("slow 300 1 events");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(post_status(access, Json{{"eventId", "e"}}), 202);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
}

TEST_F(StandinPlatformTest, DownRefusingThenUpOnTheSamePort) {
  const std::string access = platform.issue_tokens()["access_token"];
  platform.command("down refuse");
  auto res = post_event(access, Json{{"eventId", "e"}});
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error(), httplib::Error::Connection);
  platform.command("up");
  EXPECT_EQ(post_status(access, Json{{"eventId", "e"}}), 202);

  // Down for a while only.
  platform.command("down refuse 300");
  EXPECT_EQ(post_status(access, Json{{"eventId", "e"}}), -1);
  int status = -1;
  for (int i = 0; i < 100 && status != 202; ++i) {
    std::this_thread::sleep_for(50ms);
    status = post_status(access, Json{{"eventId", "e"}});
  }
  EXPECT_EQ(status, 202);
}

TEST_F(StandinPlatformTest, DownHangingTakesConnectionsButDoesNotAnswer) {
  const std::string access = platform.issue_tokens()["access_token"];
  platform.command("down hang");
  httplib::Client c("127.0.0.1", platform.port());
  c.set_read_timeout(0, 300'000);
  httplib::Headers headers{{"Authorization", "Bearer " + access}};
  auto res = c.Post(kEvents, headers, R"({"eventId": "e"})", "application/json");
  ASSERT_FALSE(res);
  EXPECT_EQ(res.error(), httplib::Error::Read);
  // Control routes still answer, and bring it back.
  auto up = client().Post("/_control/up");
  ASSERT_TRUE(up);
  EXPECT_EQ(up->status, 200);
  EXPECT_EQ(post_status(access, Json{{"eventId", "e2"}}), 202);
}

TEST(StandinPlatformProgram, RefusesToStartWithoutClientCredentials) {
  const std::string program = StandinPlatformProcess::program_path().string();
  const int status = std::system((program + " --port 0 >/dev/null 2>&1").c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
}  // namespace orvane
