#include "app/app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <stdexcept>
#include <thread>

#include "platform/standin/windows_standin.h"
#include "state.h"
#include "support/fake_clock.h"
#include "support/recording_flusher.h"
#include "support/recording_logger.h"
#include "support/recording_publisher.h"
#include "support/scoped_env.h"
#include "support/standin_manager_desktop.h"
#include "support/standin_session.h"
#include "support/wait_until.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using test::RecordingLogger;
using test::wait_until;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::IsSupersetOf;

// The most trackers whose track() had begun and not yet returned, by the manager's own lines.
int most_trackers_at_once(const RecordingLogger& log) {
  int running = 0, most = 0;
  for (const auto& m : log.messages()) {
    if (m.rfind("Starting track() for ", 0) == 0) most = std::max(most, ++running);
    if (m.rfind("track() finished for ", 0) == 0) --running;
  }
  return most;
}

using test::RecordingFlusher;

// The lifecycle over a real manager on a stand-in session, with millisecond intervals.
class Lifecycle : public ::testing::Test, protected test::StandinManagerDesktop {
 protected:
  void SetUp() override {
    state::install_on_tracking_stopped([this] { ++stopped_callbacks; });
    ActivityManagerOptions o = manager_options(tracker_windows);
    o.set_user_id = [](const std::string&) {};
    manager = std::make_unique<ActivityManager>(observed_windows, log, o);
    lifecycle = std::make_unique<TrackingLifecycle>(*manager, flag, log);
  }

  void TearDown() override {
    if (tracking_thread.joinable()) {
      lifecycle->cleanup();
      tracking_thread.join();
    }
    lifecycle.reset();
    manager.reset();
    state::install_on_tracking_stopped(nullptr);
  }

  bool tracker_running(const std::string& process) {
    return log.count("Starting track() for " + process) >
           log.count("track() finished for " + process);
  }

  // Waits until the tracker of `process` runs and has begun a sample since (no other tracker may
  // be running): a sample begun before a stop is finished and makes the final entry, whereas a
  // tracker stopped before its first sample publishes nothing.
  void wait_for_a_sample_of(const std::string& process) {
    ASSERT_TRUE(wait_until([&] { return tracker_running(process); }));
    const int reads = tracker_windows.title_reads();
    ASSERT_TRUE(wait_until([&] { return tracker_windows.title_reads() > reads; }));
  }

  // The same windows as the trackers see them: a window tracker reads the title once a sample.
  test::ObservedWindows tracker_windows{windows};
  std::atomic<int> stopped_callbacks{0};
  std::atomic<bool> flag{false};
  std::unique_ptr<ActivityManager> manager;
  std::unique_ptr<TrackingLifecycle> lifecycle;
  std::thread tracking_thread;
};

TEST_F(Lifecycle, RunsOnTrackingThreadAndCleanupEndsIt) {
  session.open_window(1, "notepad.exe", "a.txt - Notepad");
  tracking_thread = lifecycle->start_tracking_thread();
  wait_for_a_sample_of("notepad.exe");
  EXPECT_TRUE(flag);
  EXPECT_THAT(flusher.threads(), ElementsAre("TrackingThread"));

  EXPECT_TRUE(lifecycle->cleanup());
  // cleanup returns after the manager's clean-up: the final entry is out, the thread joined.
  EXPECT_TRUE(manager->cleanup_event.is_set());
  EXPECT_EQ(publisher.count(), 1u);
  EXPECT_FALSE(flag);
  tracking_thread.join();

  EXPECT_EQ(log.count("Exited track_activity, is_tracking: False"), 1u) << "no second run";
  EXPECT_EQ(stopped_callbacks, 1);
  EXPECT_THAT(
      log.lines_at(LogLevel::info),
      IsSupersetOf({"=== Starting cleanup function ===", "Setting is_tracking to False",
                    "Initiating activity manager shutdown sequence...",
                    "activity_manager.stop() completed successfully",
                    "Beginning wait for activity manager cleanup...",
                    "Activity manager cleanup completed successfully",
                    "=== Cleanup function completed ===", "Activity tracking process terminated"}));
  EXPECT_THAT(log.lines_at(LogLevel::debug),
              IsSupersetOf({"Current tracking state - is_tracking: True",
                            "wait_for_cleanup() returned: True"}));
}

TEST_F(Lifecycle, SecondStartIsRefusedWithoutTouchingTheRunningTracking) {
  session.open_window(1, "notepad.exe", "a.txt - Notepad");
  tracking_thread = lifecycle->start_tracking_thread();
  ASSERT_TRUE(wait_until([&] { return tracker_running("notepad.exe"); }));

  lifecycle->start_tracking();  // returns at once
  EXPECT_THAT(log.lines_at(LogLevel::warning),
              ElementsAre("Attempted to start tracking for an already tracked user"));
  EXPECT_TRUE(flag);
  EXPECT_EQ(stopped_callbacks, 0);
  EXPECT_EQ(flusher.count(), 1u) << "no second run began";
  EXPECT_TRUE(tracker_running("notepad.exe"));
}

// A run that stops while the flag stays true is followed by another run.
TEST_F(Lifecycle, ManagerStoppedWhileTrackingBeginsAnotherRun) {
  session.open_window(1, "notepad.exe", "a.txt - Notepad");
  tracking_thread = lifecycle->start_tracking_thread();
  ASSERT_TRUE(wait_until([&] { return flusher.count() == 1; }));
  manager->stop();
  ASSERT_TRUE(wait_until([&] { return flusher.count() == 2; }));
  EXPECT_EQ(log.count("Exited track_activity, is_tracking: True"), 1u);
  EXPECT_EQ(stopped_callbacks, 0);
  // The new run begins only once the stopped run's execution thread has ended.
  ASSERT_TRUE(wait_until([&] { return tracker_running("notepad.exe"); }));
  EXPECT_THAT(log.lines_at(LogLevel::error), IsEmpty());
  EXPECT_TRUE(manager->app_thread_alive()) << "the stop's clean-up took the new run's thread";
  EXPECT_EQ(most_trackers_at_once(log), 1);
}

TEST_F(Lifecycle, FailedRunEndsTrackingAndReportsIt) {
  flusher.fail_at(1);
  tracking_thread = lifecycle->start_tracking_thread();
  tracking_thread.join();
  EXPECT_FALSE(flag);
  EXPECT_EQ(stopped_callbacks, 1);
  EXPECT_THAT(log.lines_at(LogLevel::error),
              ElementsAre("Error encountered during activity tracking: queue file is damaged"));
  EXPECT_EQ(log.count("Activity tracking process terminated"), 1u);
}

TEST_F(Lifecycle, MissingOrFailingCallbackIsNoError) {
  state::install_on_tracking_stopped(nullptr);
  flusher.fail_at(1);
  lifecycle->start_tracking();
  EXPECT_THAT(log.lines_at(LogLevel::error),
              ElementsAre("Error encountered during activity tracking: queue file is damaged"));

  state::install_on_tracking_stopped([] { throw std::runtime_error("tray is gone"); });
  flusher.fail_at(2);
  lifecycle->start_tracking();
  EXPECT_THAT(log.lines_at(LogLevel::error),
              Contains("on_tracking_stopped callback raised: tray is gone"));
  EXPECT_FALSE(flag);
}

// A run ended by a failure leaves its tracker running; starting again first stops that tracker
// (its final entry is published) and joins its thread, so trackers never run side by side.
TEST_F(Lifecycle, StartAfterFailedRunRetiresTheLeftoverTracker) {
  session.open_window(1, "notepad.exe", "a.txt - Notepad");
  flusher.fail_at(2);
  tracking_thread = lifecycle->start_tracking_thread();
  wait_for_a_sample_of("notepad.exe");
  // The first flush's time is noted when it returns; two more passes make sure it has been.
  const int passes = observed_windows.foreground_reads();
  ASSERT_TRUE(wait_until([&] { return observed_windows.foreground_reads() >= passes + 2; }));
  clock.advance(61s);  // the periodic flush fails
  tracking_thread.join();
  EXPECT_EQ(stopped_callbacks, 1);
  EXPECT_TRUE(manager->app_thread_alive());
  EXPECT_TRUE(tracker_running("notepad.exe")) << "left running by the failed run";
  EXPECT_EQ(publisher.count(), 0u);

  session.open_window(2, "calc.exe", "Calculator");
  tracking_thread = lifecycle->start_tracking_thread();
  wait_for_a_sample_of("calc.exe");
  EXPECT_FALSE(tracker_running("notepad.exe"));
  // The retired tracker published before the new run went on. It samples the foreground title,
  // so a sample taken after Calculator came to the front may have ended a first entry early.
  const std::size_t retired = publisher.count();
  ASSERT_GE(retired, 1u);
  for (const auto& entry : publisher.entries()) EXPECT_EQ(entry.at("process_name"), "notepad.exe");
  EXPECT_EQ(most_trackers_at_once(log), 1);

  lifecycle->cleanup();
  tracking_thread.join();
  ASSERT_EQ(publisher.count(), retired + 1);
  EXPECT_EQ(publisher.entries().back().at("process_name"), "calc.exe");
  EXPECT_EQ(most_trackers_at_once(log), 1);
}

class SignalHandlers : public ::testing::Test {
 protected:
  void TearDown() override {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    is_tracking = false;
  }
  static bool installed(int signum) {
    auto previous = std::signal(signum, SIG_DFL);
    std::signal(signum, previous);
    return previous == &signal_handler;
  }
  RecordingLogger log;
};

TEST_F(SignalHandlers, OnlyTheMainThreadInstallsThem) {
  ASSERT_TRUE(is_main_thread());
  std::thread other([&] { setup_signal_handlers(log); });
  other.join();
  EXPECT_THAT(log.lines_at(LogLevel::warning),
              ElementsAre("Signal handlers can only be set in the main thread",
                          "Failed to set up signal handlers: not in main thread"));
  EXPECT_FALSE(installed(SIGINT));
  EXPECT_FALSE(installed(SIGTERM));

  setup_signal_handlers(log);
  EXPECT_THAT(log.lines_at(LogLevel::info), ElementsAre("Signal handlers set successfully"));
  EXPECT_TRUE(installed(SIGINT));
  EXPECT_TRUE(installed(SIGTERM));
}

// The process-wide lifecycle is set up at its first use; from the main thread that installs the
// handlers. Its manager starts the content worker, which needs a configured program.
TEST_F(SignalHandlers, ProcessWideLifecycleInstallsThemAtFirstUseOnTheMainThread) {
  test::ScopedEnv id("VANTREL_CLIENT_ID", "client"), secret("VANTREL_CLIENT_SECRET", "secret"),
      auth("VANTREL_AUTH_URL", "http://127.0.0.1:9/authorize"),
      token("VANTREL_TOKEN_URL", "http://127.0.0.1:9/token");
  ASSERT_FALSE(installed(SIGINT));
  TrackingLifecycle& first = tracking_lifecycle();
  EXPECT_EQ(&first, &tracking_lifecycle());
  EXPECT_TRUE(installed(SIGINT));
  EXPECT_TRUE(installed(SIGTERM));
}

// A signal only clears the flag: the run goes on until the manager is stopped, and then no
// further run begins.
TEST_F(SignalHandlers, SignalClearsTheFlagAndNothingElse) {
  test::StandinSession session;
  standin::StandinWindows windows(session.dir());
  test::FakeClock clock;
  test::RecordingPublisher publisher(clock);
  RecordingFlusher flusher;
  ActivityManagerOptions o;
  o.trackers.windows = &windows;
  o.trackers.services.clock = &clock;
  o.trackers.services.sample_interval = 10ms;
  o.trackers.services.publisher = &publisher;
  // Counts the tracker's waits between samples: the run going on shows as their count growing.
  std::atomic<int> sample_waits{0};
  o.trackers.services.wait = [&](ManualResetEvent& stop, std::chrono::milliseconds interval) {
    ++sample_waits;
    return stop.wait_for(interval);
  };
  o.queue_flusher = &flusher;
  o.set_user_id = [](const std::string&) {};
  o.poll_interval = 5ms;
  ActivityManager manager(windows, log, o);
  TrackingLifecycle lifecycle(manager, is_tracking, log);
  setup_signal_handlers(log);

  session.open_window(1, "notepad.exe", "a.txt - Notepad");
  std::thread tracking = lifecycle.start_tracking_thread();
  ASSERT_TRUE(wait_until([&] { return log.count("Starting track() for notepad.exe") == 1; }));

  std::raise(SIGINT);
  EXPECT_FALSE(is_tracking);
  // The tracker goes on sampling after the signal.
  const int waits_at_signal = sample_waits.load();
  ASSERT_TRUE(wait_until([&] { return sample_waits.load() >= waits_at_signal + 3; }));
  EXPECT_TRUE(manager.app_thread_alive());
  EXPECT_EQ(log.count("track() finished for notepad.exe"), 0u);
  EXPECT_EQ(publisher.count(), 0u);

  // A start while the run goes on is still refused.
  lifecycle.start_tracking();
  EXPECT_THAT(log.lines_at(LogLevel::warning),
              Contains("Attempted to start tracking for an already tracked user"));

  manager.stop();
  tracking.join();
  EXPECT_EQ(flusher.count(), 1u) << "no further run";
  EXPECT_EQ(log.count("Exited track_activity, is_tracking: False"), 1u);
  EXPECT_EQ(publisher.count(), 1u);
}

}  // namespace
}  // namespace orvane
