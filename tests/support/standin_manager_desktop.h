#pragma once

// What the tests of the dispatcher and of the tracking lifecycle run a real activity manager on: a
// stand-in session with its windows (also as the dispatcher sees them, counting its passes) and
// UI Automation, a fake clock, and the recording publisher, queue flusher and logger.

#include <chrono>

#include "app/activity_manager.h"
#include "platform/standin/ui_automation_standin.h"
#include "platform/standin/windows_standin.h"
#include "platform/windows_port.h"
#include "support/fake_clock.h"
#include "support/recording_flusher.h"
#include "support/recording_logger.h"
#include "support/recording_publisher.h"
#include "support/standin_session.h"

namespace orvane::test {

struct StandinManagerDesktop {
  // A manager on this desktop with millisecond intervals, whose trackers read `tracker_windows`.
  ActivityManagerOptions manager_options(platform::WindowsPort& tracker_windows) {
    using namespace std::chrono_literals;
    ActivityManagerOptions o;
    o.trackers.windows = &tracker_windows;
    o.trackers.ui_automation = &ui_automation;
    o.trackers.services.clock = &clock;
    // Long beside the 5-ms poll: a generic tracker samples the foreground title, and a sample
    // taken between a foreground change and the dispatcher's stop would end an entry early.
    o.trackers.services.sample_interval = 250ms;
    o.trackers.services.publisher = &publisher;
    o.queue_flusher = &flusher;
    o.clock = &clock;
    o.poll_interval = 5ms;
    o.flush_interval = 60s;
    o.join_timeout = 2s;
    return o;
  }

  StandinSession session;
  standin::StandinWindows windows{session.dir()};
  // The same windows, counting the dispatcher's passes.
  ObservedWindows observed_windows{windows};
  standin::StandinUiAutomation ui_automation{session.dir()};
  FakeClock clock;
  RecordingPublisher publisher{clock};
  RecordingLogger log;
  RecordingFlusher flusher;
};

}  // namespace orvane::test
