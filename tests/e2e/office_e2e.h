#pragma once

// What the Office end-to-end tests share: a stand-in session with the application's state, the
// real content worker (the test program itself, started with the worker marker and running the
// program's own readers), a tracker in this process, and its entries published through the real
// publisher and request handler to the stand-in platform running as its own process.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app/com_manager.h"
#include "app/shutdown.h"
#include "app/trackers/event_publisher.h"
#include "auth_manager.h"
#include "auth_request.h"
#include "config.h"
#include "offline_queue.h"
#include "platform/standin/credential_vault.h"
#include "support/fake_clock.h"
#include "support/recording_logger.h"
#include "support/scoped_env.h"
#include "support/standin_com.h"
#include "support/standin_platform.h"
#include "support/standin_session.h"
#include "utils/time_stamps.h"

namespace orvane::test {

// Forwards to the real broker; each sample takes 15 seconds of virtual time, and the tracker is
// stopped after `samples` of them.
class SteppingBroker final : public ContentBroker {
 public:
  SteppingBroker(ContentBroker& inner, FakeClock& clock) : inner_(inner), clock_(clock) {}
  OutputQDict send_request(AppName app, const std::string& action, const Json& args) override {
    OutputQDict answer = inner_.send_request(app, action, args);
    clock_.advance(std::chrono::seconds(15));
    if (++count_ == samples && tracker) tracker->stop();
    if (after_sample) after_sample(count_);
    return answer;
  }
  int samples = 1;
  WindowTracker* tracker = nullptr;
  std::function<void(int)> after_sample;

 private:
  ContentBroker& inner_;
  FakeClock& clock_;
  int count_ = 0;
};

class OfficeEndToEnd : public ::testing::Test {
 protected:
  OfficeEndToEnd() {
    const Json tokens = platform.issue_tokens();
    {
      AuthManager first(
          vault, clock, [this] { return config(); }, log);
      TokenUpdate update;
      update.access_token = tokens["access_token"].get<std::string>();
      update.refresh_token = tokens["refresh_token"].get<std::string>();
      update.api_endpoint = tokens["api_endpoint"].get<std::string>();
      update.orgkey = tokens["orgkey"].get<std::string>();
      update.expires_at =
          std::chrono::duration<double>(clock.now().time_since_epoch()).count() + 3600;
      first.update_tokens(update);
    }
    auth = std::make_unique<AuthManager>(
        vault, clock, [this] { return config(); }, log);
    requests = std::make_unique<Request>(*auth, clock, log, Seconds(DEFAULT_TIMEOUT), [] {});
    ActivityEventPublisherOptions options;
    options.is_authenticated = [this] { return auth->is_authenticated(); };
    options.gateway_url = [this] {
      return get_activity_gateway_url(std::optional<std::string>(platform.base_url()),
                                      auth->get_api_url(), GatewayHostMap{});
    };
    publisher = std::make_unique<ActivityEventPublisher>(*requests, queue, clock, log, options);
  }

  AuthConfig config() const {
    AuthConfig c;
    c.token_url = platform.token_url();
    c.client_id = platform.options().client_id;
    c.client_secret = platform.options().client_secret;
    return c;
  }

  ComManagerOptions broker_options(std::chrono::milliseconds timeout) {
    ComManagerOptions options;
    options.request_timeout = timeout;
    options.stop_timeout = std::chrono::milliseconds(200);
    return options;
  }

  // Services of a tracker that publishes to the platform through `broker`.
  TrackerServices services(ContentBroker& broker) {
    return TrackerServices{&clock, std::chrono::milliseconds(1), publisher.get(), &broker, &log};
  }

  // Runs a tracker's loop to its end.
  static void run(WindowTracker& tracker) {
    std::thread loop([&] { tracker.track(); });
    loop.join();
  }

  // Runs a `Tracker` for `props` through the real worker for `samples` samples of 15 virtual
  // seconds each and returns the events the platform has stored.
  template <class Tracker>
  Json events_of_a_run(const TrackerProps& props, int samples = 1) {
    ComManager broker(log, owner, broker_options(std::chrono::seconds(30)));
    SteppingBroker stepping(broker, clock);
    Tracker tracker(props, services(stepping));
    stepping.tracker = &tracker;
    stepping.samples = samples;
    run(tracker);
    broker.shutdown();
    return platform.events();
  }

  // Samples twice through a worker with a 1.5-second time-out: first while `member` of the
  // application `prog_id` hangs for 4 seconds, which must end that request with the busy
  // application's message and an entry without id, then with the fault cleared, which the worker
  // started by the restart must serve. Returns the second sample's entry.
  template <class Tracker>
  typename Tracker::EntryType entry_after_a_hang(const TrackerProps& props,
                                                 const std::string& prog_id,
                                                 const std::string& member) {
    com.update_app(prog_id, [&](Json& s) {
      s["instances"][0]["faults"] = {{member, {{"hang_ms", 4000}}}};
    });
    ComManager broker(log, owner, broker_options(std::chrono::milliseconds(1500)));
    Tracker tracker(props, services(broker));

    const auto hung = tracker.create_entry("2026-03-02T09:15:00Z");
    EXPECT_EQ(hung.entry_id, "");
    EXPECT_EQ(log.count("Failed to get content from " + props.process_name +
                        ": Unable to access Microsoft Office application. Please ensure the "
                        "application is running and not busy."),
              1u);
    const int replaced = broker.p() ? broker.p()->pid() : -1;

    com.update_app(prog_id, [](Json& s) { s["instances"][0].erase("faults"); });
    auto next = tracker.create_entry("2026-03-02T09:15:15Z");
    EXPECT_TRUE(broker.p());
    if (broker.p()) {
      EXPECT_EQ(broker.p()->pid(), replaced);  // the worker started by the restart
    }
    EXPECT_EQ(log.count("COM worker process restarting"), 1u);
    broker.shutdown();
    return next;
  }

  // The event as the platform must have received it for an entry whose JSON form is `fields`.
  static Json expected_event(AppName kind, const Json& fields, const Json& received) {
    return AuthenticatedRequestHandler::_camel_dict(ActivityEventPublisher::build_event(
        kind, fields, received.value("eventId", std::string())));
  }

  StandinPlatformProcess platform;
  StandinSession desktop;
  StandinComSession com;
  // The worker inherits the environment and finds the same stand-in session.
  ScopedEnv desktop_env{"ORVANE_DESKTOP", com.dir().c_str()};
  standin::StandinCredentialVault vault{desktop.dir()};
  FakeClock clock;
  RecordingLogger log;
  OfflineQueue queue{desktop.dir() / "offline_queue.json", clock, log};
  std::unique_ptr<AuthManager> auth;
  std::unique_ptr<Request> requests;
  std::unique_ptr<ActivityEventPublisher> publisher;
  ShutdownManager owner{create_kill_on_close_job, log};
};

}  // namespace orvane::test
