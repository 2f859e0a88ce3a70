// A whole sign-in the way the browser makes it: the authorisation URL, the stand-in platform's
// page and its redirect with a code, the program's callback route and its code exchange at the
// platform's token endpoint, the stored vault record, LOGIN_SUCCESS and login_completed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "auth_manager.h"
#include "platform/standin/credential_vault.h"
#include "server.h"
#include "support/http_client.h"
#include "support/recording_logger.h"
#include "support/standin_platform.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

using test::http_get;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::filesystem::path kSourceDir = ORVANE_SOURCE_DIR;

TEST(SignInEndToEnd, FromTheAuthorisationUrlToAStoredRecord) {
  test::StandinPlatformProcess platform;
  test::TempDir session{"orvane-e2e-sign-in"};
  standin::StandinCredentialVault vault(session.path());
  test::RecordingLogger log;
  AuthConfig config;
  config.auth_url = platform.authorize_url();
  config.token_url = platform.token_url();
  config.client_id = platform.options().client_id;
  config.client_secret = platform.options().client_secret;
  config.product_web_domain = "vantrel.test";
  AuthManager auth(
      vault, system_clock(), [&] { return config; }, log);
  std::vector<std::string> events;
  for (auto type : {AuthEventType::LOGIN_SUCCESS, AuthEventType::LOGIN_FAILED}) {
    auth.add_event_listener(
        type, [&events, type](const AuthEventData&) { events.push_back(to_string(type)); });
  }

  Settings settings;
  LoginSignals signals;
  const std::string extension_id = "extension-id-1";
  ServerApp app(auth, settings, signals, log,
                {kSourceDir / "src/static", kSourceDir / "src/templates"},
                [&] { return std::optional(extension_id); });
  ServerThread server(app, 0, log);
  app.set_port(server.port());
  app.set_extension_token(make_extension_token());
  server.start();

  // The browser opens the URL; the platform's page redirects to the program's callback.
  const auto page = http_get(auth.get_vantrel_authorization_url(server.port()));
  ASSERT_EQ(page.status, 302) << page.body;
  const std::string callback = page.header("location");
  ASSERT_THAT(callback,
              StartsWith("http://127.0.0.1:" + std::to_string(server.port()) + "/callback?code="));
  const auto redirected = http_get(callback);
  ASSERT_EQ(redirected.status, 302) << redirected.body;
  EXPECT_EQ(redirected.header("location"), "/");
  const auto done = http_get("http://127.0.0.1:" + std::to_string(server.port()) + "/");
  EXPECT_EQ(done.status, 200);
  EXPECT_THAT(done.body, HasSubstr("You can close this tab"));

  EXPECT_TRUE(signals.login_completed.is_set());
  EXPECT_FALSE(signals.login_cancelled.is_set());
  EXPECT_EQ(events, std::vector<std::string>{"login_success"});
  EXPECT_TRUE(auth.is_authenticated());

  const auto text = vault.read(KEYRING_SERVICE, KEYRING_CREDENTIAL_KEY);
  ASSERT_TRUE(text);
  const Json record = Json::parse(*text);
  EXPECT_FALSE(record["access_token"].get<std::string>().empty());
  EXPECT_FALSE(record["refresh_token"].get<std::string>().empty());
  EXPECT_EQ(record["api_endpoint"], platform.base_url());
  EXPECT_EQ(record["orgkey"], "standin-org");

  // The extension now learns the organisation's API URL and gets the live token.
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  const auto status = http_get(base + "/orvaned-status?Origin=" + extension_id);
  EXPECT_THAT(status.body, HasSubstr("\"api_url\": \"" + platform.base_url() + "\""));
  const auto token = http_get(base + "/refresh-token?Origin=" + extension_id +
                              "&auth_token=" + app.extension_token());
  EXPECT_EQ(token.body,
            "{\"access_token\": \"" + record["access_token"].get<std::string>() + "\"}");
}

TEST(SignInEndToEnd, ThePlatformDenyingSignalsCancelled) {
  test::StandinPlatformProcess platform;
  platform.command("deny access_denied");
  test::TempDir session{"orvane-e2e-deny"};
  standin::StandinCredentialVault vault(session.path());
  test::RecordingLogger log;
  AuthConfig config;
  config.auth_url = platform.authorize_url();
  config.token_url = platform.token_url();
  config.client_id = platform.options().client_id;
  config.client_secret = platform.options().client_secret;
  AuthManager auth(
      vault, system_clock(), [&] { return config; }, log);
  Settings settings;
  LoginSignals signals;
  ServerApp app(auth, settings, signals, log,
                {kSourceDir / "src/static", kSourceDir / "src/templates"},
                [] { return std::nullopt; });
  ServerThread server(app, 0, log);
  app.set_port(server.port());
  server.start();

  const auto page = http_get(auth.get_vantrel_authorization_url(server.port()));
  ASSERT_EQ(page.status, 302);
  EXPECT_EQ(http_get(page.header("location")).status, 302);
  EXPECT_TRUE(signals.login_cancelled.is_set());
  EXPECT_FALSE(signals.login_completed.is_set());
  EXPECT_TRUE(log.has(LogLevel::warning, "Vantrel OAuth error: access_denied — "));
  EXPECT_FALSE(vault.read(KEYRING_SERVICE, KEYRING_CREDENTIAL_KEY));
}

}  // namespace
}  // namespace orvane
