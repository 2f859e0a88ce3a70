#include "auth_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_clock.h"
#include "support/memory_vault.h"
#include "support/recording_logger.h"
#include "support/scoped_env.h"
#include "support/scripted_http_server.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

using test::FakeClock;
using test::RecordingLogger;
using test::RefusingPort;
using test::ScopedEnv;
using test::ScriptedAnswer;
using test::ScriptedHttpServer;
using test::TempDir;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr double T0 = 1'700'000'000;  // the fake clock's start, in seconds since the epoch
constexpr std::chrono::sys_seconds kStart{std::chrono::seconds(static_cast<long long>(T0))};

// A vault in memory, with writes and deletes that can be made to fail and a count of deletes.
class RecordingVault final : public platform::CredentialVault {
 public:
  std::optional<std::string> read(const std::string& s, const std::string& a) override {
    return inner.read(s, a);
  }
  void write(const std::string& s, const std::string& a, const std::string& secret) override {
    if (fail_write) throw platform::VaultError("Credential store is locked");
    ++writes;
    inner.write(s, a, secret);
  }
  bool remove(const std::string& s, const std::string& a) override {
    ++removes;
    if (fail_remove) throw platform::VaultError("access denied");
    return inner.remove(s, a);
  }
  test::MemoryVault inner;
  bool fail_write = false;
  bool fail_remove = false;
  int writes = 0;
  int removes = 0;
};

const std::string kAccess = "acc-SECRET-1";
const std::string kRefresh = "ref-SECRET-1";
const std::string kClientSecret = "client SECRET/xyz";

Json stored_record(double expires_at, Json refresh_expires_at, std::string domain = "acme") {
  return Json{{"access_token", kAccess},  {"refresh_token", kRefresh},
              {"expires_at", expires_at}, {"refresh_expires_at", refresh_expires_at},
              {"domain", domain},         {"user_name", "Ada Lovelace"},
              {"saved_at", T0 - 100},     {"api_endpoint", nullptr},
              {"orgkey", "org-42"}};
}

std::string token_answer(const std::string& access, Json extra = Json::object()) {
  Json j = {{"access_token", access}};
  for (auto it = extra.begin(); it != extra.end(); ++it) j[it.key()] = it.value();
  return to_json_text(j);
}

class AuthManagerTest : public ::testing::Test {
 protected:
  AuthManagerTest() {
    config.token_url = server.base_url() + "/oauth/token";
    config.client_id = "client-1";
    config.client_secret = kClientSecret;
    config.dev_backend_url = "http://localhost:8000";
    config.dev_frontend_url = "http://localhost:3000";
    config.domain_mappings = {
        {"vantrel", {{"api", "https://mapped-api"}}},
        {"bigco", {{"api", "https://api.bigco.example"}}},
        {"fullco",
         {{"api", "https://api.fullco.example"}, {"dashboard", "https://app.fullco.example"}}}};
    config.product_web_domain = "vantrel.test";
  }

  std::unique_ptr<AuthManager> make() {
    return std::make_unique<AuthManager>(
        vault, clock, [this] { return config; }, log);
  }
  void store(const Json& record) {
    vault.inner.write(KEYRING_SERVICE, KEYRING_CREDENTIAL_KEY, to_json_text(record));
  }
  void store_text(const std::string& text) {
    vault.inner.write(KEYRING_SERVICE, KEYRING_CREDENTIAL_KEY, text);
  }
  std::optional<Json> stored() {
    auto text = vault.inner.read(KEYRING_SERVICE, KEYRING_CREDENTIAL_KEY);
    if (!text) return std::nullopt;
    return Json::parse(*text);
  }
  // A manager signed in from a stored record whose access token has `left` seconds to live.
  std::unique_ptr<AuthManager> signed_in(double left) {
    store(stored_record(T0 + left, T0 + 10 * 86400));
    auto m = make();
    EXPECT_TRUE(m->is_authenticated());
    return m;
  }
  // Collects the events of that type into `events`.
  void events_of(AuthManager& m, AuthEventType type) {
    m.add_event_listener(type, [this](const AuthEventData& d) {
      std::lock_guard lock(events_mutex);
      events.push_back(d);
    });
  }

  void TearDown() override {
    // No token and no client secret in any log line, whatever the case did.
    for (const auto& line : log.messages()) {
      EXPECT_THAT(line, ::testing::Not(HasSubstr("SECRET"))) << line;
      EXPECT_THAT(line, ::testing::Not(HasSubstr("SECRET%2Fxyz"))) << line;
    }
  }

  RecordingVault vault;
  FakeClock clock{kStart};
  RecordingLogger log;
  ScriptedHttpServer server;
  AuthConfig config;
  std::mutex events_mutex;
  std::vector<Json> events;
};

// ------------------------------------------------------------------------------------------------
// Loading

TEST_F(AuthManagerTest, LoadingStoredRecords) {
  struct Case {
    const char* name;
    std::optional<std::string> text;  // the vault entry; absent: none
    bool signed_in;
    bool entry_kept;  // the entry is there afterwards
    LogLevel level;
    std::string line;
  };
  Json no_domain = stored_record(T0 + 3600, T0 + 86400 * 5, "");
  Json no_refresh = stored_record(T0 + 3600, T0 + 86400 * 5);
  no_refresh.erase("refresh_token");
  Json endless = stored_record(T0 - 10, nullptr);
  const std::vector<Case> cases = {
      {"no entry", std::nullopt, false, false, LogLevel::debug, "No stored tokens found"},
      {"empty entry", "", false, true, LogLevel::debug, "No stored tokens found"},
      {"good record", to_json_text(stored_record(T0 + 3600, T0 + 86400 * 5)), true, true,
       LogLevel::info, "Loaded valid tokens from storage"},
      {"access token expired, refresh token valid",
       to_json_text(stored_record(T0 - 10, T0 + 86400 * 5)), true, true, LogLevel::info,
       "Loaded valid tokens from storage"},
      {"refresh expiry null: valid indefinitely", to_json_text(endless), true, true, LogLevel::info,
       "Loaded valid tokens from storage"},
      {"refresh token expired", to_json_text(stored_record(T0 + 3600, T0 - 1)), false, false,
       LogLevel::info, "Stored tokens are expired or invalid"},
      {"neither domain nor endpoint", to_json_text(no_domain), false, false, LogLevel::error,
       "Failed to load stored tokens: No domain or API endpoint was stored."},
      {"required member missing", to_json_text(no_refresh), false, false, LogLevel::error,
       "Failed to load stored tokens: stored member \"refresh_token\" is missing"},
      {"not JSON (and the text is not quoted)", "{\"access_token\": \"acc-SECRET-1\", oops", false,
       false, LogLevel::error,
       "Failed to load stored tokens: stored token record is not valid JSON"},
      {"not an object", "[1, 2]", false, false, LogLevel::error,
       "Failed to load stored tokens: stored token record is not a JSON object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vault.inner.remove(KEYRING_SERVICE, KEYRING_CREDENTIAL_KEY);
    if (c.text) store_text(*c.text);
    const int removes_before = vault.removes;
    auto m = make();
    EXPECT_EQ(m->is_authenticated(), c.signed_in);
    EXPECT_EQ(vault.inner.read(KEYRING_SERVICE, KEYRING_CREDENTIAL_KEY).has_value(), c.entry_kept);
    EXPECT_TRUE(log.has(c.level, c.line)) << c.line;
    if (!c.text || c.text->empty()) {
      EXPECT_EQ(vault.removes, removes_before);  // nothing deleted
    }
  }
}

TEST_F(AuthManagerTest, AnUnreadableVaultLeavesTheEntryInPlace) {
  store(stored_record(T0 + 3600, T0 + 86400 * 5));
  vault.inner.set_locked(true);
  auto locked = make();
  EXPECT_FALSE(locked->is_authenticated());
  EXPECT_EQ(locked->get_valid_access_token(), std::nullopt);
  EXPECT_EQ(vault.removes, 0);
  EXPECT_TRUE(log.has(LogLevel::error, "Failed to load stored tokens: Credential store is locked"));

  // Once the vault can be read again, the same record signs the user in.
  vault.inner.set_locked(false);
  auto later = make();
  EXPECT_TRUE(later->is_authenticated());
  EXPECT_EQ(later->user_name(), "Ada Lovelace");
  EXPECT_EQ(later->orgkey(), "org-42");
}

TEST_F(AuthManagerTest, ARefreshTokenCloseToExpiryWarnsAtLoad) {
  store(stored_record(T0 + 3600, T0 + 10 * 3600));
  auto m = make();
  EXPECT_TRUE(m->is_authenticated());
  EXPECT_TRUE(
      log.has(LogLevel::warning,
              "Refresh token expires in 10.0 hours - user will need to re-authenticate soon"));
  // Listeners only exist after construction; loading again shows what the event carries.
  events_of(*m, AuthEventType::TOKEN_REFRESH_FAILED);
  m->_load_stored_tokens();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(
      to_json_text(events[0]),
      R"({"error": "Refresh token expires in 10.0 hours", "requires_login": false, "expires_soon": true})");
  const TokenStatus s = m->get_token_status();
  EXPECT_TRUE(s.needs_reauth_soon);
  EXPECT_FALSE(s.needs_refresh_soon);
  EXPECT_EQ(s.refresh_expires_in, 10 * 3600.0);
}

TEST_F(AuthManagerTest, AnExpiredAccessTokenIsRefreshedAtFirstUse) {
  store(stored_record(T0 - 10, T0 + 86400 * 5));
  server.script("POST", "/oauth/token",
                {{200, token_answer("acc-SECRET-2", {{"expires_in", 1800}})}});
  auto m = make();
  EXPECT_EQ(m->get_valid_access_token(), "acc-SECRET-2");
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(m->get_token_status().access_expires_in, 1800.0);
  EXPECT_TRUE(log.has(LogLevel::debug, "Access token expires soon — proactive refresh"));
}

// ------------------------------------------------------------------------------------------------
// Validity and status

TEST_F(AuthManagerTest, ValidityTestsAndStatus) {
  struct Case {
    std::optional<double> access_left;   // absent: no expiry
    std::optional<double> refresh_left;  // absent: no expiry
    bool access_valid;
    bool refresh_valid;
    bool reauth_soon;
  };
  const std::vector<Case> cases = {
      {301, 86400, true, true, false}, {300, 86400, false, true, false},
      {-5, 86399, false, true, true},  {std::nullopt, std::nullopt, true, true, false},
      {3600, 0.5, true, true, true},   {3600, 0, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.access_left.value_or(-1) << "/" << c.refresh_left.value_or(-1));
    auto m = make();
    m->update_tokens({.access_token = "a",
                      .refresh_token = "r",
                      .expires_at = c.access_left ? T0 + *c.access_left : 0.0,
                      .refresh_expires_at = c.refresh_left ? T0 + *c.refresh_left : 0.0});
    if (!c.access_left) {
      // update_tokens always sets an expiry; clear it by loading a record without one.
      Json r = stored_record(0, nullptr);
      r["expires_at"] = nullptr;
      store(r);
      m = make();
    }
    const TokenStatus s = m->get_token_status();
    EXPECT_EQ(s.access_token_valid, c.access_valid);
    EXPECT_EQ(m->_is_token_valid(), c.access_valid);
    if (c.refresh_left) {
      EXPECT_EQ(s.refresh_token_valid, c.refresh_valid);
      EXPECT_EQ(s.needs_reauth_soon, c.reauth_soon);
    }
    EXPECT_TRUE(s.has_access_token);
    EXPECT_TRUE(s.has_refresh_token);
    EXPECT_FALSE(s.needs_refresh_soon);
    if (c.access_left && *c.access_left < 0) {
      EXPECT_EQ(s.access_expires_in, 0.0);  // not below 0
    }
  }
}

// ------------------------------------------------------------------------------------------------
// Saving, updating, clearing

TEST_F(AuthManagerTest, UpdateSavesTheRecordWithItsMembersInOrder) {
  auto m = make();
  events_of(*m, AuthEventType::TOKEN_REFRESHED);
  m->update_tokens({.access_token = "a", .refresh_token = "r", .domain = "acme", .name = "Zoë"});
  auto text = vault.inner.read(KEYRING_SERVICE, KEYRING_CREDENTIAL_KEY);
  ASSERT_TRUE(text);
  EXPECT_EQ(
      *text,
      R"({"access_token": "a", "refresh_token": "r", "expires_at": 1700003600.0, "refresh_expires_at": 1701814400.0, "domain": "acme", "user_name": "Zo\u00eb", "saved_at": 1700000000.0, "api_endpoint": null, "orgkey": null})");
  EXPECT_EQ(events.size(), 1u);
  EXPECT_TRUE(m->is_authenticated());

  // A new run finds the same sign-in.
  auto next = make();
  EXPECT_TRUE(next->is_authenticated());
  EXPECT_EQ(next->user_name(), "Zoë");
  EXPECT_EQ(next->get_api_url(), "https://acmeapi.vantrel.test");
}

TEST_F(AuthManagerTest, UpdateRules) {
  auto m = make();
  // Neither endpoint nor domain: signed in for the run, nothing written.
  m->update_tokens({.access_token = "a", .refresh_token = "r"});
  EXPECT_TRUE(m->is_authenticated());
  EXPECT_EQ(stored(), std::nullopt);
  EXPECT_EQ(m->get_api_url(), std::nullopt);

  // Endpoint and domain together: the domain's URL wins, the record keeps the endpoint.
  m->update_tokens({.domain = "acme", .api_endpoint = "https://given.example", .orgkey = "o-1"});
  EXPECT_EQ(m->get_api_url(), "https://acmeapi.vantrel.test");
  ASSERT_TRUE(stored());
  EXPECT_EQ((*stored())["api_endpoint"], "https://given.example");
  EXPECT_EQ((*stored())["orgkey"], "o-1");
  // Absent or empty texts keep what is there.
  m->update_tokens({.access_token = "", .refresh_token = std::nullopt});
  EXPECT_EQ(m->snapshot().access_token, "a");
  EXPECT_EQ(m->snapshot().refresh_token, "r");
}

TEST_F(AuthManagerTest, AFailingVaultKeepsTheSignInForTheRun) {
  vault.fail_write = true;
  auto m = make();
  m->update_tokens({.access_token = "a", .refresh_token = "r", .domain = "acme"});
  EXPECT_TRUE(log.has(LogLevel::error,
                      "Failed to save tokens to OS credential store: Credential store is locked"));
  EXPECT_TRUE(m->is_authenticated());
  EXPECT_EQ(m->get_valid_access_token(), "a");

  vault.fail_remove = true;
  m->logout();
  EXPECT_TRUE(log.has(LogLevel::error,
                      "Failed to remove stored tokens from OS credential store: access denied"));
  EXPECT_FALSE(m->is_authenticated());
  EXPECT_EQ(m->get_api_url(), std::nullopt);
}

TEST_F(AuthManagerTest, LogoutClearsEverythingButTheSignInStateAndListeners) {
  auto m = make();
  int logouts = 0;
  m->add_event_listener(AuthEventType::LOGOUT, [&](const AuthEventData& d) {
    EXPECT_TRUE(d.is_object() && d.empty());
    ++logouts;
  });
  m->logout();  // no entry: nothing about the vault is logged
  EXPECT_EQ(logouts, 1);
  EXPECT_TRUE(log.has(LogLevel::info, "User logout"));
  EXPECT_TRUE(log.lines_at(LogLevel::error).empty());

  m->set_oauth_state("state-1");
  m->update_tokens({.access_token = "a",
                    .refresh_token = "r",
                    .domain = "acme",
                    .api_endpoint = "https://e",
                    .orgkey = "k"});
  m->set_user_name("Grace");
  EXPECT_EQ((*stored())["user_name"], "Grace");
  m->logout();
  EXPECT_EQ(logouts, 2);
  const auto s = m->snapshot();
  EXPECT_FALSE(s.access_token || s.refresh_token || s.access_expires_at || s.refresh_expires_at ||
               s.domain || s.api_base_url || s.dashboard_url || s.user_name ||
               s.vantrel_api_endpoint || s.orgkey || s.authenticated);
  EXPECT_EQ(s.oauth_state, "state-1");
  EXPECT_EQ(stored(), std::nullopt);
}

// ------------------------------------------------------------------------------------------------
// Refreshing

TEST_F(AuthManagerTest, AFailingPlatformKeepsATokenThatIsStillValid) {
  struct Case {
    double left;
    std::optional<std::string> result;
  };
  for (const Case& c : {Case{500, kAccess}, Case{200, std::nullopt}}) {
    SCOPED_TRACE(c.left);
    ScriptedHttpServer s;
    config.token_url = s.base_url() + "/oauth/token";
    s.script("POST", "/oauth/token", {{503, "busy"}, {503, "busy"}, {503, "busy"}});
    FakeClock k{kStart};
    AuthManager m(
        vault, k, [this] { return config; }, log);
    store(stored_record(T0 + c.left, T0 + 10 * 86400));
    m._load_stored_tokens();
    events.clear();
    events_of(m, AuthEventType::TOKEN_REFRESH_FAILED);

    EXPECT_EQ(m.get_valid_access_token(), c.result);
    EXPECT_EQ(s.requests().size(), 3u);
    EXPECT_EQ(k.sleeps(), (std::vector<double>{1.0, 2.0}));
    EXPECT_TRUE(m.is_authenticated());  // the tokens remain
    EXPECT_TRUE(stored());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["requires_login"], false);
    EXPECT_EQ(events[0]["error"], "HTTP 503 from the token endpoint");
  }
  EXPECT_TRUE(
      log.has(LogLevel::warning, "Token refresh attempt 1 failed (HTTP 503), retrying in 1.0s"));
  EXPECT_TRUE(
      log.has(LogLevel::warning, "Token refresh attempt 2 failed (HTTP 503), retrying in 2.0s"));
  EXPECT_TRUE(log.has(LogLevel::error, "Token refresh HTTP 503: busy"));
  EXPECT_TRUE(log.has(LogLevel::error, "Token refresh failed after 3 attempts"));
}

TEST_F(AuthManagerTest, AnUnreachableTokenEndpointIsRetriedThenReported) {
  RefusingPort refusing;
  config.token_url = refusing.base_url() + "/oauth/token";
  auto m = signed_in(200);
  events_of(*m, AuthEventType::TOKEN_REFRESH_FAILED);
  EXPECT_EQ(m->get_valid_access_token(), std::nullopt);
  EXPECT_EQ(clock.sleeps(), (std::vector<double>{1.0, 2.0}));
  EXPECT_TRUE(m->is_authenticated());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["requires_login"], false);
  bool warned = false, failed = false;
  for (const auto& [level, line, has_exception] : log.records()) {
    warned |= level == LogLevel::warning &&
              line.starts_with("Token refresh attempt 1 failed, retrying in 1.0s: ");
    failed |=
        level == LogLevel::error && line.starts_with("Token refresh failed after 3 attempts: ");
  }
  EXPECT_TRUE(warned);
  EXPECT_TRUE(failed);
}

TEST_F(AuthManagerTest, ARefusedRefreshTokenClearsEverything) {
  for (int status : {400, 401}) {
    SCOPED_TRACE(status);
    events.clear();
    server.clear_requests();
    // The body is cut to 500 characters; it echoes the secrets, which the log must not show.
    const std::string body =
        "{\"error\": \"invalid_grant\", \"echo\": \"refresh_token=" + kRefresh +
        "&client_secret=" + form_quote(kClientSecret) + "\"}" + std::string(600, 'x');
    server.script("POST", "/oauth/token", {{status, body}});
    auto m = signed_in(100);
    events_of(*m, AuthEventType::TOKEN_REFRESH_FAILED);
    EXPECT_EQ(m->get_valid_access_token(), std::nullopt);
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(clock.sleeps().empty());
    EXPECT_FALSE(m->is_authenticated());
    EXPECT_FALSE(m->snapshot().access_token);
    EXPECT_EQ(stored(), std::nullopt);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["requires_login"], true);
    // The event's text is logged by the tray: the secrets are replaced there too.
    const std::string redacted =
        "{\"error\": \"invalid_grant\", \"echo\": \"refresh_token=" + std::string("[redacted]") +
        "&client_secret=[redacted]\"}" + std::string(600, 'x');
    EXPECT_EQ(events[0]["error"], redacted.substr(0, 500));
    EXPECT_TRUE(log.contains("Token refresh HTTP " + std::to_string(status) + ": "));
  }
}

// A token that begins before the 500-character cut and ends after it: redacted whole before the
// cut, so no part of it reaches the log or the event.
TEST_F(AuthManagerTest, ARefreshTokenAcrossTheCutOfAnErrorBodyIsNotLogged) {
  const std::string token = "rt-SECRET-" + std::string(23, 'q');  // 33 characters
  ASSERT_EQ(token.size(), 33u);
  const std::string body = std::string(470, 'e') + token + std::string(100, 'z');
  for (int status : {401, 503}) {
    SCOPED_TRACE(status);
    events.clear();
    ScriptedHttpServer s;
    config.token_url = s.base_url() + "/oauth/token";
    s.set_fallback({status, body});
    Json record = stored_record(T0 + 100, T0 + 10 * 86400);
    record["refresh_token"] = token;
    store(record);
    auto m = make();
    events_of(*m, AuthEventType::TOKEN_REFRESH_FAILED);
    EXPECT_EQ(m->get_valid_access_token(), std::nullopt);
    ASSERT_EQ(events.size(), 1u);
    const std::string error = events[0]["error"].get<std::string>();
    EXPECT_THAT(error, ::testing::Not(HasSubstr("rt-SECRET")));
    if (status == 401) {
      EXPECT_EQ(error, std::string(470, 'e') + "[redacted]" + std::string(20, 'z'));
    }
    const std::string logged = "Token refresh HTTP " + std::to_string(status) + ": " +
                               std::string(470, 'e') + "[redacted]" + std::string(20, 'z');
    EXPECT_TRUE(log.has(LogLevel::error, logged));
    for (const auto& line : log.messages()) {
      EXPECT_THAT(line, ::testing::Not(HasSubstr("rt-SECRET"))) << line;
    }
  }
}

TEST_F(AuthManagerTest, ASuccessfulRefreshSendsTheFormAndStoresTheAnswer) {
  auto m = signed_in(100);
  m->update_tokens({.api_endpoint = "https://old.example"});
  // No refresh token, no expiry, an endpoint with trailing "/".
  server.script(
      "POST", "/oauth/token",
      {{200, token_answer("acc-SECRET-2", {{"api_endpoint", "https://api.example/v1//"}})}});
  // Let the access token run low again (update_tokens gave it a fresh hour).
  m->update_tokens({.expires_at = T0 + 100});

  EXPECT_EQ(m->get_valid_access_token(), "acc-SECRET-2");
  auto reqs = server.requests("POST", "/oauth/token");
  ASSERT_EQ(reqs.size(), 1u);
  const auto& r = reqs[0];
  EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(r.header("Accept"), "application/json");
  using Field = std::pair<std::string, std::string>;
  EXPECT_THAT(r.form(), ::testing::ElementsAre(Field{"grant_type", "refresh_token"},
                                               Field{"client_id", "client-1"},
                                               Field{"client_secret", kClientSecret},
                                               Field{"refresh_token", kRefresh}));
  EXPECT_THAT(r.body, HasSubstr("client_secret=client+SECRET%2Fxyz"));

  const auto s = m->snapshot();
  EXPECT_EQ(s.refresh_token, kRefresh);  // kept
  EXPECT_EQ(s.access_expires_at, T0 + 3600);
  EXPECT_EQ(s.refresh_expires_at, T0 + 1814400);  // 21 days from the refresh
  EXPECT_EQ(s.vantrel_api_endpoint, "https://api.example/v1");
  EXPECT_EQ((*stored())["access_token"], "acc-SECRET-2");
  EXPECT_EQ((*stored())["api_endpoint"], "https://api.example/v1");
  EXPECT_TRUE(log.has(LogLevel::info, "Vantrel token refresh successful"));

  // A valid token is handed out without a request.
  EXPECT_EQ(m->get_valid_access_token(), "acc-SECRET-2");
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(log.has(LogLevel::debug, "Access token valid, no refresh needed"));
}

TEST_F(AuthManagerTest, ANewRefreshTokenAndLifetimeAreTaken) {
  // A record without an access token and without its expiry: refreshed as expired.
  Json r = stored_record(0, T0 + 86400 * 5);
  r["access_token"] = "";
  r["expires_at"] = nullptr;
  store(r);
  auto m = make();
  ASSERT_TRUE(m->is_authenticated());
  server.script("POST", "/oauth/token",
                {{200, token_answer("acc-SECRET-2",
                                    {{"refresh_token", "ref-SECRET-2"}, {"expires_in", 7200}})}});
  EXPECT_EQ(m->get_valid_access_token(), "acc-SECRET-2");
  EXPECT_EQ(m->snapshot().refresh_token, "ref-SECRET-2");
  EXPECT_EQ(m->snapshot().access_expires_at, T0 + 7200);
  EXPECT_TRUE(log.has(LogLevel::debug, "Access token expired — refreshing"));
  EXPECT_EQ((*stored())["refresh_token"], "ref-SECRET-2");
}

TEST_F(AuthManagerTest, AnswersThatAreNotTokensAreRetried) {
  auto m = signed_in(-1);
  events_of(*m, AuthEventType::TOKEN_REFRESH_FAILED);
  server.script("POST", "/oauth/token",
                {{200, "<html>" + kAccess + "</html>", "text/html"},
                 {200, R"({"token_type": "bearer"})"},
                 {200, R"({"access_token": ""})"}});
  EXPECT_EQ(m->get_valid_access_token(), std::nullopt);
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(clock.sleeps(), (std::vector<double>{1.0, 2.0}));
  EXPECT_TRUE(
      log.has(LogLevel::error,
              "Token refresh failed after 3 attempts: No access_token in refresh response"));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["error"], "No access_token in refresh response");
  EXPECT_TRUE(m->is_authenticated());
}

TEST_F(AuthManagerTest, NoRefreshTokenMeansNoToken) {
  auto m = make();
  EXPECT_EQ(m->get_valid_access_token(), std::nullopt);
  EXPECT_TRUE(log.has(LogLevel::error, "No refresh token available"));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(AuthManagerTest, TwoThreadsAskingAtOnceCauseOneRefresh) {
  auto m = signed_in(500);
  ScriptedAnswer slow{200, token_answer("acc-SECRET-2")};
  slow.delay = std::chrono::milliseconds(200);
  server.script("POST", "/oauth/token", {slow, {200, token_answer("acc-SECRET-3")}});
  std::optional<std::string> a, b;
  std::thread t1([&] { a = m->get_valid_access_token(); });
  std::thread t2([&] { b = m->get_valid_access_token(); });
  t1.join();
  t2.join();
  EXPECT_EQ(a, "acc-SECRET-2");
  EXPECT_EQ(b, "acc-SECRET-2");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(AuthManagerTest, AListenerDuringARefreshCausesNoNestedRefresh) {
  auto m = signed_in(-1);
  server.script("POST", "/oauth/token", {{503}, {503}, {503}});
  std::optional<std::string> nested = "unset";
  m->add_event_listener(AuthEventType::TOKEN_REFRESH_FAILED,
                        [&](const AuthEventData&) { nested = m->get_valid_access_token(); });
  EXPECT_EQ(m->get_valid_access_token(), std::nullopt);
  EXPECT_EQ(nested, std::nullopt);
  EXPECT_EQ(server.requests().size(), 3u);

  // Once the refresh and its events are over, the same thread refreshes again.
  server.script("POST", "/oauth/token", {{200, token_answer("acc-SECRET-2")}});
  EXPECT_EQ(m->get_valid_access_token(), "acc-SECRET-2");
  EXPECT_EQ(server.requests().size(), 4u);
}

TEST_F(AuthManagerTest, AListenerMayWaitForAnotherThreadThatUsesTheStore) {
  using Store = AuthManager;
  struct Case {
    const char* name;
    AuthEventType type;
    std::vector<ScriptedAnswer> answers;                      // of the token endpoint
    double left;                                              // the access token's seconds to live
    std::function<void(Store&)> raise;                        // on the test thread
    std::function<std::optional<std::string>(Store&)> inner;  // on the listener's thread
    std::optional<std::string> inner_result;
  };
  auto valid_token = [](Store& m) { return m.get_valid_access_token(); };
  auto set_name = [](Store& m) {
    m.set_user_name("Grace");
    return m.user_name();
  };
  const std::vector<Case> cases = {
      {"update",
       AuthEventType::TOKEN_REFRESHED,
       {},
       3600,
       [](Store& m) { m.update_tokens({.access_token = "acc-SECRET-2"}); },
       valid_token,
       "acc-SECRET-2"},
      {"successful refresh",
       AuthEventType::TOKEN_REFRESHED,
       {{200, token_answer("acc-SECRET-2")}},
       100,
       [](Store& m) { m.get_valid_access_token(); },
       valid_token,
       "acc-SECRET-2"},
      {"refused refresh",
       AuthEventType::TOKEN_REFRESH_FAILED,
       {{401, "invalid_grant"}},
       100,
       [](Store& m) { m.get_valid_access_token(); },
       valid_token,
       std::nullopt},
      {"failed refresh",
       AuthEventType::TOKEN_REFRESH_FAILED,
       {{503}, {503}, {503}},
       500,
       [](Store& m) { m.get_valid_access_token(); },
       set_name,
       "Grace"},
      {"caller holding the lock",
       AuthEventType::LOGOUT,
       {},
       3600,
       [](Store& m) {
         std::lock_guard hold(m.token_lock());
         m.logout();
       },
       set_name,
       "Grace"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.clear_requests();
    if (!c.answers.empty()) server.script("POST", "/oauth/token", c.answers);
    auto m = signed_in(c.left);
    std::future<std::optional<std::string>> inner;
    bool answered_in_time = false;
    int calls = 0;
    m->add_event_listener(c.type, [&](const AuthEventData&) {
      if (calls++ > 0) return;
      inner = std::async(std::launch::async, [&] { return c.inner(*m); });
      // Bounded, so a listener that runs under the token lock fails here instead of hanging.
      answered_in_time = inner.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    });
    c.raise(*m);
    ASSERT_EQ(calls, 1);
    EXPECT_TRUE(answered_in_time);
    EXPECT_EQ(inner.get(), c.inner_result);
    EXPECT_EQ(server.requests().size(), c.answers.size());  // the listener caused no request
  }
}

TEST_F(AuthManagerTest, EventsRaisedUnderTheLockArriveAfterItInTheOrderRaised) {
  auto m = make();
  std::vector<std::string> seen;
  for (auto type :
       {AuthEventType::TOKEN_REFRESHED, AuthEventType::LOGIN_SUCCESS, AuthEventType::LOGOUT}) {
    m->add_event_listener(type, [&, type](const AuthEventData&) {
      seen.push_back(to_string(type));
      if (type == AuthEventType::LOGIN_SUCCESS) throw std::runtime_error("tray gone");
    });
  }
  m->add_event_listener(AuthEventType::LOGIN_SUCCESS,
                        [&](const AuthEventData&) { seen.push_back("second login_success"); });
  {
    std::lock_guard hold(m->token_lock());
    m->update_tokens({.access_token = "a", .refresh_token = "r", .domain = "acme"});
    m->_emit_event(AuthEventType::LOGIN_SUCCESS);
    m->logout();
    EXPECT_TRUE(seen.empty());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"token_refreshed", "login_success",
                                            "second login_success", "logout"}));
  EXPECT_TRUE(log.has(LogLevel::error, "Error in auth event callback: tray gone"));
}

// ------------------------------------------------------------------------------------------------
// Events

TEST_F(AuthManagerTest, AFailingListenerDoesNotStopTheOthers) {
  auto m = make();
  std::vector<std::string> calls;
  m->add_event_listener(AuthEventType::TOKEN_REFRESHED, [&](const AuthEventData&) {
    calls.push_back("first");
    throw std::runtime_error("boom");
  });
  auto second = [&](const AuthEventData&) { calls.push_back("second"); };
  m->add_event_listener(AuthEventType::TOKEN_REFRESHED, second);
  const AuthListenerId twice = m->add_event_listener(AuthEventType::TOKEN_REFRESHED, second);
  m->update_tokens({.access_token = "a", .refresh_token = "r"});
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "second"}));
  EXPECT_TRUE(log.has(LogLevel::error, "Error in auth event callback: boom"));

  calls.clear();
  m->remove_event_listener(AuthEventType::TOKEN_REFRESHED, twice);
  m->remove_event_listener(AuthEventType::TOKEN_REFRESHED, 9999);  // not there: nothing happens
  m->remove_event_listener(AuthEventType::LOGOUT, twice);
  m->_emit_event(AuthEventType::TOKEN_REFRESHED);
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
  m->_emit_event(AuthEventType::LOGIN_FAILED, Json{{"error", "x"}});  // no listener: nothing
  EXPECT_STREQ(to_string(AuthEventType::TOKEN_REFRESH_FAILED), "token_refresh_failed");
  EXPECT_STREQ(to_string(AuthEventType::LOGIN_SUCCESS), "login_success");
}

// ------------------------------------------------------------------------------------------------
// Organisation URLs

TEST_F(AuthManagerTest, OrganisationUrlRules) {
  struct Case {
    std::string domain;
    std::optional<std::string> api;
    std::optional<std::string> dashboard;
  };
  const std::vector<Case> cases = {
      {"vantrel", "http://localhost:8000", "http://localhost:3000"},  // over its mapping
      {"zariradadez", "http://localhost:8000", "http://localhost:3000"},
      {"bigco", "https://api.bigco.example", std::nullopt},
      {"fullco", "https://api.fullco.example", "https://app.fullco.example"},
      {"acme", "https://acmeapi.vantrel.test", "https://acme.vantrel.test"},
      {"Vantrel", "https://Vantrelapi.vantrel.test", "https://Vantrel.vantrel.test"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.domain);
    auto m = make();
    m->update_tokens({.access_token = "a", .refresh_token = "r", .domain = c.domain});
    EXPECT_EQ(m->get_api_url(), c.api);
    EXPECT_EQ(m->get_dashboard_url(), c.dashboard);
  }
}

TEST_F(AuthManagerTest, UnresolvedUrlsAreResolvedAgainAtEveryCall) {
  auto m = make();
  EXPECT_EQ(m->get_api_url(), std::nullopt);  // nothing known
  EXPECT_EQ(m->get_dashboard_url(), std::nullopt);

  config.dev_backend_url.reset();
  m->update_tokens({.access_token = "a", .refresh_token = "r", .domain = "vantrel"});
  EXPECT_EQ(m->get_api_url(), std::nullopt);
  config.dev_backend_url = "http://localhost:9000";
  EXPECT_EQ(m->get_api_url(), "http://localhost:9000");

  // A stored endpoint is the API URL as it is, and there is no dashboard URL from it.
  Json r = stored_record(T0 + 3600, T0 + 86400, "");
  r["api_endpoint"] = "https://org.example/api";
  store(r);
  auto e = make();
  EXPECT_EQ(e->get_api_url(), "https://org.example/api");
  EXPECT_EQ(e->get_dashboard_url(), std::nullopt);
}

// ------------------------------------------------------------------------------------------------
// The process-wide instance

TEST(AuthManagerInstance, TwoThreadsGetTheSameInstance) {
  TempDir session;
  ScopedEnv desktop("ORVANE_DESKTOP", session.path().string().c_str());
  AuthManager* a = nullptr;
  AuthManager* b = nullptr;
  std::thread t1([&] { a = &auth_manager(); });
  std::thread t2([&] { b = &auth_manager(); });
  t1.join();
  t2.join();
  EXPECT_EQ(a, b);
  EXPECT_EQ(&auth_manager(), a);
  EXPECT_FALSE(a->is_authenticated());
}

}  // namespace
}  // namespace orvane
