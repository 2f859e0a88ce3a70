// A computer that sleeps with a window in front, end to end: a tracker on the stand-in desktop
// publishes through the publisher, the request handler and the token store to the stand-in
// platform running as its own process, while the clock moves forward by hours between two
// samples. The platform must never receive an event that covers the sleep.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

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

namespace orvane {
namespace {

using namespace std::chrono_literals;
using test::FakeClock;
using test::RecordingLogger;
using test::StandinPlatformProcess;
using ::testing::Contains;

class SleepGapTest : public ::testing::Test {
 protected:
  SleepGapTest() {
    // Signed in with a token pair the platform issued, as the program starts after a sign-in.
    const Json tokens = platform.issue_tokens();
    TokenUpdate update;
    update.access_token = tokens["access_token"].get<std::string>();
    update.refresh_token = tokens["refresh_token"].get<std::string>();
    update.api_endpoint = tokens["api_endpoint"].get<std::string>();
    update.orgkey = tokens["orgkey"].get<std::string>();
    update.expires_at = seconds_of(clock.now()) + 24 * 3600.0;  // valid across the night
    auth.update_tokens(update);
    ActivityEventPublisherOptions options;
    options.is_authenticated = [this] { return auth.is_authenticated(); };
    options.gateway_url = [this] {
      return get_activity_gateway_url(std::optional<std::string>(platform.base_url()),
                                      auth.get_api_url(), GatewayHostMap{});
    };
    publisher = std::make_unique<ActivityEventPublisher>(requests, queue, clock, log, options);
  }

  static double seconds_of(SysTime t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
  }
  AuthConfig config() const {
    AuthConfig c;
    c.token_url = platform.token_url();
    c.client_id = platform.options().client_id;
    c.client_secret = platform.options().client_secret;
    return c;
  }

  StandinPlatformProcess platform;
  test::StandinSession session;
  standin::StandinCredentialVault vault{session.dir()};
  FakeClock clock;  // 2026-03-02T09:15:00Z
  RecordingLogger log;
  OfflineQueue queue{session.dir() / "AppData" / "Orvane" / "offline_queue.json", clock, log};
  AuthManager auth{vault, clock, [this] { return config(); }, log};
  Request requests{auth, clock, log, Seconds(DEFAULT_TIMEOUT), [] {}};
  std::unique_ptr<ActivityEventPublisher> publisher;
};

TEST_F(SleepGapTest, ThePlatformReceivesTwoEventsAndTheFirstStopsAtTheGap) {
  standin::StandinWindows windows(session.dir());
  test::ObservedWindows observed(windows);
  session.open_window(4242, "Notepad.exe", "notes.txt - Notepad");

  // The real 15-second interval, waited in virtual time; the computer sleeps for three hours in
  // the first wait.
  TrackerServices services{&clock, SAMPLE_INTERVAL, publisher.get(), nullptr, &log};
  int waits = 0;
  services.wait = [&](ManualResetEvent& stop, std::chrono::milliseconds interval) {
    if (stop.is_set()) return true;
    clock.advance(interval);
    if (++waits == 1) clock.advance(3h);
    return stop.is_set();
  };
  GenericWindowTracker tracker(TrackerProps{"Notepad.exe", 4242, AppName::GENERIC}, services,
                               observed);
  // Each sample takes a second; the user leaves after the one that follows the sleep.
  observed.after_title_read = [&](int reads) {
    clock.advance(1s);
    if (reads == 2) tracker.stop();
  };
  std::thread run([&] { tracker.track(); });
  run.join();

  const Json stored = platform.events();
  ASSERT_EQ(stored.size(), 2u) << stored.dump();
  const Json& before = stored[0]["event"];
  const Json& after = stored[1]["event"];
  // The sample ended at 09:15:01; the entry ends 15 seconds later, not when the computer woke.
  EXPECT_EQ(before["startTime"], "2026-03-02T09:15:00Z");
  EXPECT_EQ(before["endTime"], "2026-03-02T09:15:16Z");
  EXPECT_EQ(before["capturedAt"], "2026-03-02T09:15:16Z");
  EXPECT_EQ(before["duration"], 16);
  EXPECT_EQ(before["rawPayload"]["duration"], Json::parse(R"({"N": "0.1"})"));
  // The sample after the sleep begins a new entry of the same window.
  EXPECT_EQ(after["entryId"], "notepad.exe");
  EXPECT_EQ(after["startTime"], "2026-03-02T12:15:16Z");
  EXPECT_EQ(after["endTime"], "2026-03-02T12:15:17Z");
  EXPECT_EQ(after["duration"], 1);
  EXPECT_NE(before["eventId"], after["eventId"]);
  EXPECT_THAT(log.lines(), Contains("INFO Detected a gap of 10800 s in tracking; the entry in "
                                    "progress ends at the last sample"));
}

}  // namespace
}  // namespace orvane
