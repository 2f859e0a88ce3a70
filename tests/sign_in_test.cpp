// Sign-in with the authorisation-code flow: the URL handed to the browser and the exchange of the
// code, against a loopback token endpoint.

#include "sign_in.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "auth_manager.h"
#include "support/fake_clock.h"
#include "support/memory_vault.h"
#include "support/platform_fixture.h"
#include "utils/form_encoding.h"

namespace orvane {
namespace {

using test::FakeClock;
using test::RefusingPort;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;

constexpr int kPort = 5174;
constexpr double T0 = FakeClock::kDefaultStart.time_since_epoch().count();  // seconds
const std::string kCode = "code-abc-123";

// The query of a URL, decoded, in order.
FormFields query_of(const std::string& url) {
  const auto q = url.find('?');
  if (q == std::string::npos) return {};
  return parse_form(std::string_view(url).substr(q + 1));
}

std::string state_of(const std::string& url) {
  for (const auto& [name, value] : query_of(url))
    if (name == "state") return value;
  return "";
}

class SignInTest : public ::testing::Test, protected test::LoopbackPlatform {
 protected:
  SignInTest() {
    config.auth_url = "https://platform.example/oauth/authorize";
    config.token_url = server.base_url() + "/oauth/token";
    config.client_id = "client 1/é";
    config.client_secret = "s3cret&=";
    config.product_web_domain = "vantrel.test";
    manager = std::make_unique<AuthManager>(
        vault, clock, [this] { return config; }, log);
    for (auto type : {AuthEventType::LOGIN_SUCCESS, AuthEventType::LOGIN_FAILED,
                      AuthEventType::TOKEN_REFRESHED}) {
      manager->add_event_listener(type, [this, type](const AuthEventData& data) {
        events.push_back(std::string(to_string(type)) +
                         (data.contains("error") ? ":" + data["error"].get<std::string>() : ""));
      });
    }
  }

  void answer_token(int status, std::string body) {
    server.script("POST", "/oauth/token", {{status, std::move(body)}});
  }
  // A sign-in begun (its URL built) and finished with the state of that URL.
  bool sign_in() {
    const std::string url = manager->get_vantrel_authorization_url(kPort);
    return manager->handle_vantrel_callback(kCode, kPort, state_of(url));
  }
  std::optional<Json> stored() {
    auto text = vault.read(KEYRING_SERVICE, KEYRING_CREDENTIAL_KEY);
    if (!text) return std::nullopt;
    return Json::parse(*text);
  }

  test::MemoryVault vault;
  AuthConfig config;
  std::unique_ptr<AuthManager> manager;
  std::vector<std::string> events;
};

TEST_F(SignInTest, AuthorizationUrlHasOneQuestionMarkAndItsParametersInOrder) {
  for (const std::string endpoint :
       {"https://platform.example/oauth/authorize", "https://platform.example/oauth/authorize?",
        "https://platform.example/oauth/authorize??"}) {
    config.auth_url = endpoint;
    const std::string url = manager->get_vantrel_authorization_url(kPort);
    EXPECT_EQ(url.substr(0, url.find('?')), "https://platform.example/oauth/authorize");
    EXPECT_EQ(std::count(url.begin(), url.end(), '?'), 1) << url;
    const std::string state = state_of(url);
    EXPECT_THAT(query_of(url),
                ElementsAre(Pair("client_id", "client 1/é"), Pair("response_type", "code"),
                            Pair("redirect_uri", "http://127.0.0.1:5174/callback"),
                            Pair("scope", "all"), Pair("state", state)));
    // Form encoding: a space as "+", "/" and ":" and non-ASCII bytes percent-encoded.
    EXPECT_THAT(url, HasSubstr("client_id=client+1%2F%C3%A9&response_type=code&redirect_uri="
                               "http%3A%2F%2F127.0.0.1%3A5174%2Fcallback&scope=all&state="));
    EXPECT_EQ(state.size(), 43u);
    EXPECT_EQ(state.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                      "0123456789-_"),
              std::string::npos);
    EXPECT_EQ(manager->oauth_state(), state);
  }
}

TEST_F(SignInTest, RedirectUriSettingIsUsedInTheUrlAndTheExchange) {
  config.redirect_uri = "http://localhost:9999/oauth/done";
  answer_token(200, R"({"access_token": "a", "refresh_token": "r"})");
  ASSERT_TRUE(sign_in());
  const auto form = server.requests("POST", "/oauth/token").at(0).form();
  EXPECT_THAT(form.back(), Pair("redirect_uri", "http://localhost:9999/oauth/done"));
  config.redirect_uri = "";  // empty counts as not set
  EXPECT_EQ(vantrel_redirect_uri(config, 5180), "http://127.0.0.1:5180/callback");
}

TEST_F(SignInTest, ExchangeSendsTheFormInOrderAndStoresTheTokens) {
  answer_token(200, R"({"access_token": "acc-1", "refresh_token": "ref-1", "expires_in": 120,
                        "api_endpoint": "https://api.org.example//", "orgkey": "org-7"})");
  ASSERT_TRUE(sign_in());

  const auto requests = server.requests("POST", "/oauth/token");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("content-type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[0].header("accept"), "application/json");
  EXPECT_THAT(requests[0].form(),
              ElementsAre(Pair("grant_type", "authorization_code"), Pair("client_id", "client 1/é"),
                          Pair("client_secret", "s3cret&="), Pair("code", kCode),
                          Pair("redirect_uri", "http://127.0.0.1:5174/callback")));

  const auto s = manager->snapshot();
  EXPECT_EQ(s.access_token, "acc-1");
  EXPECT_EQ(s.refresh_token, "ref-1");
  EXPECT_EQ(s.access_expires_at, T0 + 120);
  EXPECT_EQ(s.refresh_expires_at, T0 + DEFAULT_REFRESH_TOKEN_LIFETIME);
  EXPECT_EQ(s.vantrel_api_endpoint, "https://api.org.example");
  EXPECT_EQ(manager->get_api_url(), "https://api.org.example");
  EXPECT_EQ(manager->orgkey(), "org-7");
  EXPECT_FALSE(s.domain);
  EXPECT_FALSE(s.user_name);
  EXPECT_FALSE(manager->oauth_state());
  EXPECT_TRUE(manager->is_authenticated());
  EXPECT_THAT(events, ElementsAre("token_refreshed", "login_success"));
  EXPECT_TRUE(log.has(LogLevel::info, "Vantrel OAuth login successful"));
  const auto record = stored();
  ASSERT_TRUE(record);
  EXPECT_EQ((*record)["api_endpoint"], "https://api.org.example");
  EXPECT_EQ((*record)["orgkey"], "org-7");
}

TEST_F(SignInTest, MissingMembersOfTheTokenAnswer) {
  // No expires_in: an hour. No refresh_token: signed in for nobody, though the sign-in succeeded.
  // An empty api_endpoint and no domain: nothing can be written to the vault.
  answer_token(200, R"({"access_token": "acc-1", "api_endpoint": ""})");
  ASSERT_TRUE(sign_in());
  const auto s = manager->snapshot();
  EXPECT_EQ(s.access_expires_at, T0 + 3600);
  EXPECT_FALSE(s.refresh_token);
  EXPECT_FALSE(s.vantrel_api_endpoint);
  EXPECT_FALSE(manager->is_authenticated());
  EXPECT_THAT(events, ElementsAre("token_refreshed", "login_success"));
  EXPECT_FALSE(stored());
}

TEST_F(SignInTest, StateChecksRefuseWithoutARequest) {
  struct Case {
    const char* name;
    std::function<bool(AuthManager&)> callback;
  };
  const std::vector<Case> cases = {
      {"no state",
       [](AuthManager& m) {
         m.get_vantrel_authorization_url(kPort);
         return m.handle_vantrel_callback(kCode, kPort, std::nullopt);
       }},
      {"empty state",
       [](AuthManager& m) {
         m.get_vantrel_authorization_url(kPort);
         return m.handle_vantrel_callback(kCode, kPort, "");
       }},
      {"no pending state",
       [](AuthManager& m) { return m.handle_vantrel_callback(kCode, kPort, "some-state"); }},
      {"wrong state",
       [](AuthManager& m) {
         const auto url = m.get_vantrel_authorization_url(kPort);
         std::string state = state_of(url);
         state.back() = state.back() == 'A' ? 'B' : 'A';
         return m.handle_vantrel_callback(kCode, kPort, state);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    EXPECT_FALSE(c.callback(*manager));
    EXPECT_THAT(events, ElementsAre("login_failed:Invalid OAuth state"));
    EXPECT_FALSE(manager->oauth_state()) << "the failed check discards the pending state";
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(log.count("OAuth state mismatch — possible CSRF attempt, rejecting callback"),
            cases.size());
}

TEST_F(SignInTest, TwoUrlsInARowRefuseBothCallbacks) {
  answer_token(200, R"({"access_token": "a", "refresh_token": "r"})");
  const std::string first = manager->get_vantrel_authorization_url(kPort);
  const std::string second = manager->get_vantrel_authorization_url(kPort);
  ASSERT_NE(state_of(first), state_of(second));
  EXPECT_FALSE(manager->handle_vantrel_callback(kCode, kPort, state_of(first)));
  EXPECT_FALSE(manager->handle_vantrel_callback(kCode, kPort, state_of(second)));
  EXPECT_THAT(events,
              ElementsAre("login_failed:Invalid OAuth state", "login_failed:Invalid OAuth state"));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(SignInTest, AStateIsGoodForOneCallback) {
  answer_token(200, R"({"access_token": "a", "refresh_token": "r"})");
  const std::string url = manager->get_vantrel_authorization_url(kPort);
  ASSERT_TRUE(manager->handle_vantrel_callback(kCode, kPort, state_of(url)));
  EXPECT_FALSE(manager->handle_vantrel_callback(kCode, kPort, state_of(url)));
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(SignInTest, FailedExchangesLeaveTheStoredTokensAlone) {
  // A signed-in user whose new sign-in fails keeps the tokens of the old one.
  answer_token(200, R"({"access_token": "old", "refresh_token": "old-r", "orgkey": "o"})");
  ASSERT_TRUE(sign_in());
  const auto before = stored();

  struct Case {
    int status;
    std::string body;
    std::string error;
  };
  const std::vector<Case> cases = {
      {400, R"({"error": "invalid_grant", "error_description": "code s3cret&= used"})",
       "HTTP 400 from the token endpoint: invalid_grant"},
      {503, "down", "HTTP 503 from the token endpoint"},
      {200, "<html>not json</html>", "Token response is not a JSON object"},
      {200, R"({"access_token": "a", "expires_in": "soon"})",
       "expires_in in token response is not a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    events.clear();
    answer_token(c.status, c.body);
    EXPECT_FALSE(sign_in());
    EXPECT_THAT(events, ElementsAre("login_failed:" + c.error));
    EXPECT_TRUE(log.has(LogLevel::error, "Vantrel OAuth callback failed: " + c.error));
  }
  EXPECT_FALSE(log.contains("s3cret"));

  events.clear();
  answer_token(200, R"({"access_token": "", "refresh_token": "x"})");
  EXPECT_FALSE(sign_in());
  EXPECT_THAT(events, ElementsAre("login_failed:No access token received"));
  EXPECT_TRUE(log.has(LogLevel::error, "No access_token received from Vantrel token endpoint"));

  EXPECT_EQ(stored(), before);
  EXPECT_EQ(manager->snapshot().access_token, "old");
}

TEST_F(SignInTest, NoConnectionToTheTokenEndpoint) {
  RefusingPort refusing;
  config.token_url = refusing.base_url() + "/oauth/token";
  EXPECT_FALSE(sign_in());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_THAT(events[0], ::testing::StartsWith("login_failed:"));
  EXPECT_EQ(log.count_starting("Vantrel OAuth callback failed: "), 1u);
  EXPECT_FALSE(manager->is_authenticated());
}

}  // namespace
}  // namespace orvane
