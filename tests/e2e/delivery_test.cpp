// Delivery end to end: a tracker's entry travels through the publisher, the request handler and
// the token store to the stand-in platform running as its own process; with the platform down it
// waits in the queue file until a later flush delivers it; an expired access token is refreshed
// at the platform's token endpoint on the way.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "app/queue_flush.h"
#include "app/trackers/event_publisher.h"
#include "app/trackers/generic_tracker.h"
#include "auth_manager.h"
#include "auth_request.h"
#include "config.h"
#include "offline_queue.h"
#include "platform/standin/credential_vault.h"
#include "platform/standin/windows_standin.h"
#include "support/fake_clock.h"
#include "support/recording_logger.h"
#include "support/standin_platform.h"
#include "support/standin_session.h"
#include "utils/time_stamps.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FakeClock;
using test::RecordingLogger;
using test::StandinPlatformProcess;
using ::testing::Contains;

constexpr const char* kEndpoint = "/activity-service/activity-events";

double seconds_of(SysTime t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

Json read_json(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Json::parse(in);
}

// One desktop's delivery path: the token store over the session's vault, the request handler, the
// queue file in the session and the publisher, all on virtual time, against the real platform.
class DeliveryTest : public ::testing::Test {
 protected:
  AuthConfig config() const {
    AuthConfig c;
    c.token_url = platform.token_url();
    c.client_id = platform.options().client_id;
    c.client_secret = platform.options().client_secret;
    return c;
  }
  // The token store as the program builds it at start-up: loaded from the vault.
  void start_auth() {
    publisher.reset();
    requests_.reset();
    auth_ = std::make_unique<AuthManager>(
        vault, clock, [this] { return config(); }, log);
    requests_ = std::make_unique<Request>(*auth_, clock, log, Seconds(DEFAULT_TIMEOUT),
                                          [] {});  // no tray here
    ActivityEventPublisherOptions options;
    options.is_authenticated = [this] { return auth().is_authenticated(); };
    options.gateway_url = [this] { return gateway_url(); };
    publisher = std::make_unique<ActivityEventPublisher>(*requests_, queue, clock, log, options);
  }
  // Signs in with a token pair the platform issued; the access token expires `access_left` from
  // now.
  void sign_in(std::chrono::seconds access_left = 3600s) {
    const Json tokens = platform.issue_tokens();
    AuthManager first(
        vault, clock, [this] { return config(); }, log);
    TokenUpdate update;
    update.access_token = tokens["access_token"].get<std::string>();
    update.refresh_token = tokens["refresh_token"].get<std::string>();
    update.api_endpoint = tokens["api_endpoint"].get<std::string>();
    update.orgkey = tokens["orgkey"].get<std::string>();
    update.expires_at = seconds_of(clock.now()) + static_cast<double>(access_left.count());
    first.update_tokens(update);
    issued = tokens;
    start_auth();
  }
  AuthManager& auth() { return *auth_; }
  Request& requests() { return *requests_; }
  // The activity gateway as configured for a stand-in run: ACTIVITY_GATEWAY_URL names the
  // platform.
  std::optional<std::string> gateway_url() {
    return get_activity_gateway_url(std::optional<std::string>(platform.base_url()),
                                    auth().get_api_url(), GatewayHostMap{});
  }
  void flush() { OfflineQueueFlusher(queue, requests()).flush(gateway_url()); }

  GenericWindowEntry notepad_entry() {
    GenericWindowEntry entry(GenericWindowProps{"notes.txt - Notepad", "Notepad"}, clock);
    entry.process_name = "Notepad.exe";
    entry.entry_id = "notepad.exe";
    return entry;
  }

  StandinPlatformProcess platform;
  test::StandinSession session;
  standin::StandinCredentialVault vault{session.dir()};
  FakeClock clock;
  RecordingLogger log;
  OfflineQueue queue{session.dir() / "AppData" / "Orvane" / "offline_queue.json", clock, log};
  Json issued;
  std::unique_ptr<AuthManager> auth_;
  std::unique_ptr<Request> requests_;
  std::unique_ptr<ActivityEventPublisher> publisher;
};

TEST_F(DeliveryTest, ATrackersEntryReachesThePlatformAsTheExactEventBody) {
  sign_in();
  standin::StandinWindows windows(session.dir());
  test::ObservedWindows observed(windows);
  session.open_window(4242, "Notepad.exe", "notes.txt - Notepad");
  GenericWindowTracker tracker(TrackerProps{"Notepad.exe", 4242, AppName::GENERIC},
                               TrackerServices{&clock, 1ms, publisher.get(), nullptr, &log},
                               observed);
  // Each sample takes 15 seconds of virtual time; the user leaves after the third.
  observed.after_title_read = [&](int reads) {
    clock.advance(15s);
    if (reads == 3) tracker.stop();
  };
  std::thread run([&] { tracker.track(); });
  run.join();

  const Json stored = platform.events();
  ASSERT_EQ(stored.size(), 1u) << stored.dump();
  const Json& event = stored[0]["event"];
  const std::string date = local_date(FakeClock::kDefaultStart);
  Json expected = Json::parse(R"({
    "windowTitle": "notes.txt - Notepad", "displayName": "Notepad", "schemaVersion": "1.0",
    "entryId": "notepad.exe", "processName": "Notepad.exe", "date": "DATE",
    "startTime": "2026-03-02T09:15:00Z", "capturedAt": "2026-03-02T09:15:45Z",
    "duration": 45, "secondDuration": 45,
    "eventId": "ID", "eventSourceOrigin": "orvane-desktop", "eventSourceKind": "generic",
    "eventSourceContext": "Notepad", "eventType": "screen-activity", "eventDate": "DATE",
    "endTime": "2026-03-02T09:15:45Z", "eventTimeType": "interval",
    "rawPayload": {
      "windowTitle": {"S": "notes.txt - Notepad"}, "displayName": {"S": "Notepad"},
      "schemaVersion": {"S": "1.0"}, "entryId": {"S": "notepad.exe"},
      "processName": {"S": "Notepad.exe"}, "date": {"S": "DATE"},
      "startTime": {"S": "2026-03-02T09:15:00Z"}, "capturedAt": {"S": "2026-03-02T09:15:45Z"},
      "duration": {"N": "0.1"}, "secondDuration": {"N": "45"}
    }
  })");
  expected["date"] = date;
  expected["eventDate"] = date;
  expected["rawPayload"]["date"]["S"] = date;
  expected["eventId"] = event.value("eventId", "");
  EXPECT_EQ(event, expected) << event.dump(2);
  EXPECT_EQ(event["eventId"].get<std::string>().size(), 36u);
  EXPECT_FALSE(fs::exists(queue.path()));
}

TEST_F(DeliveryTest, WithThePlatformDownTheEventWaitsInTheQueueFileUntilAFlush) {
  sign_in();
  platform.command("down refuse");
  GenericWindowEntry entry = notepad_entry();
  clock.advance(10min);
  publisher->publish(AppName::GENERIC, entry);

  ASSERT_TRUE(fs::exists(queue.path()));
  const Json records = read_json(queue.path());
  ASSERT_EQ(records.size(), 1u);
  const Json body = records[0]["body"];
  EXPECT_EQ(records[0]["id"], body["event_id"]);
  EXPECT_EQ(body["images"], Json::array());
  EXPECT_EQ(body["duration"], 600);
  EXPECT_THAT(log.lines(), Contains("WARNING Queuing entry notepad.exe for later sync"));
  EXPECT_TRUE(platform.events().empty());

  // Still down: the flush keeps it.
  flush();
  EXPECT_EQ(read_json(queue.path()), records);

  platform.command("up");
  flush();
  const Json stored = platform.events();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["event"], AuthenticatedRequestHandler::_camel_dict(body));
  EXPECT_EQ(read_json(queue.path()), Json::array());
}

TEST_F(DeliveryTest, ServerErrorsKeepTheEventQueuedUntilTheServiceRecovers) {
  sign_in();
  platform.command("fault 503 3");  // the live attempt and its two retries
  GenericWindowEntry entry = notepad_entry();
  clock.advance(2min);
  publisher->publish(AppName::GENERIC, entry);
  ASSERT_EQ(read_json(queue.path()).size(), 1u);

  platform.command("fault 503 3");
  flush();
  EXPECT_EQ(read_json(queue.path()).size(), 1u);

  flush();
  EXPECT_EQ(read_json(queue.path()), Json::array());
  const Json stored = platform.events();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]["event"]["entryId"], "notepad.exe");

  std::vector<int> statuses;
  for (const auto& r : platform.requests()) {
    if (r["path"] == kEndpoint) statuses.push_back(r["status"]);
  }
  EXPECT_EQ(statuses, (std::vector<int>{503, 503, 503, 503, 503, 503, 202}));
}

TEST_F(DeliveryTest, AnExpiredAccessTokenIsRefreshedAtTheTokenEndpointAndTheUserStaysSignedIn) {
  sign_in(-60s);  // the stored access token expired a minute ago
  ASSERT_TRUE(auth().is_authenticated());

  GenericWindowEntry entry = notepad_entry();
  clock.advance(1min);
  publisher->publish(AppName::GENERIC, entry);

  ASSERT_EQ(platform.events().size(), 1u);
  EXPECT_TRUE(auth().is_authenticated());
  const auto state = auth().snapshot();
  ASSERT_TRUE(state.access_token && state.refresh_token);
  EXPECT_NE(*state.access_token, issued["access_token"].get<std::string>());
  // The platform rotates refresh tokens; the new one is what the vault holds now.
  EXPECT_NE(*state.refresh_token, issued["refresh_token"].get<std::string>());
  const auto saved = vault.read(KEYRING_SERVICE, KEYRING_CREDENTIAL_KEY);
  ASSERT_TRUE(saved);
  EXPECT_EQ(TokenData::from_json(Json::parse(*saved)).refresh_token, *state.refresh_token);

  std::vector<std::string> calls;
  for (const auto& r : platform.requests())
    calls.push_back(r["path"].get<std::string>() + " " + std::to_string(r["status"].get<int>()));
  EXPECT_EQ(calls, (std::vector<std::string>{"/oauth/token 200", std::string(kEndpoint) + " 202"}));

  // A restart finds the refreshed tokens and goes on without another refresh.
  start_auth();
  GenericWindowEntry next = notepad_entry();
  clock.advance(1min);
  publisher->publish(AppName::GENERIC, next);
  EXPECT_EQ(platform.events().size(), 2u);
  EXPECT_EQ(platform.requests().size(), 3u);
}

}  // namespace
}  // namespace orvane
