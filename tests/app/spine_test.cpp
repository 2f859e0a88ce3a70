// The tracking spine end to end on a stand-in session: the lifecycle runs the dispatcher, the
// foreground drives the real trackers one at a time, entries are sampled, closed and handed to the
// publisher, and the end of tracking is reported.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "app/app.h"
#include "app/trackers/browser_tracker.h"
#include "platform/standin/ui_automation_standin.h"
#include "platform/standin/windows_standin.h"
#include "state.h"
#include "support/fake_clock.h"
#include "support/recording_logger.h"
#include "support/recording_publisher.h"
#include "support/standin_session.h"
#include "support/wait_until.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using test::RecordingLogger;
using test::wait_until;
using ::testing::ElementsAre;

// The manager's lines about tracker loops, in order.
std::vector<std::string> tracker_runs(const RecordingLogger& log) {
  std::vector<std::string> out;
  for (const auto& m : log.messages())
    if (m.rfind("Starting track() for ", 0) == 0 || m.rfind("track() finished for ", 0) == 0)
      out.push_back(m);
  return out;
}

// The session's window manager, counting the title reads of each window: every sample of the
// window and browser trackers reads the title of the window in front, the dispatcher never does.
class CountingWindows final : public platform::WindowsPort {
 public:
  explicit CountingWindows(platform::WindowsPort& inner) : inner_(inner) {}
  std::optional<platform::WindowHandle> foreground_window() override {
    return inner_.foreground_window();
  }
  platform::ProcessId window_process_id(platform::WindowHandle w) override {
    return inner_.window_process_id(w);
  }
  std::string window_title(platform::WindowHandle w) override {
    auto title = inner_.window_title(w);
    std::lock_guard lock(mutex_);
    ++reads_[w];
    return title;
  }
  std::string process_executable_name(platform::ProcessId pid) override {
    return inner_.process_executable_name(pid);
  }
  bool process_running(platform::ProcessId pid) override { return inner_.process_running(pid); }

  int reads(platform::WindowHandle w) {
    std::lock_guard lock(mutex_);
    return reads_[w];
  }
  // Waits for the next sample of the window to have read its title.
  bool next_sample(platform::WindowHandle w) {
    const int seen = reads(w);
    return wait_until([&] { return reads(w) > seen; });
  }

 private:
  platform::WindowsPort& inner_;
  std::mutex mutex_;
  std::map<platform::WindowHandle, int> reads_;
};

class QueueFlushes final : public QueueFlusher {
 public:
  void flush(const std::optional<std::string>& url) override {
    std::lock_guard lock(mutex_);
    calls_.push_back(current_thread_name() + " " + url.value_or("-"));
  }
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

TEST(TrackingSpine, ForegroundChangesDriveTrackersThatSampleCloseAndPublishEntries) {
  test::StandinSession session;
  standin::StandinWindows standin_windows(session.dir());
  CountingWindows windows(standin_windows);
  standin::StandinUiAutomation ui_automation(session.dir());
  test::FakeClock clock;  // 2026-03-02T09:15:00Z
  test::RecordingPublisher publisher(clock);
  RecordingLogger log;
  QueueFlushes flushes;
  std::atomic<int> stopped{0};
  state::install_on_tracking_stopped([&] { ++stopped; });

  ActivityManagerOptions o;
  o.trackers.windows = &windows;
  o.trackers.ui_automation = &ui_automation;
  o.trackers.services.clock = &clock;
  // Long against the poll, so that a stopped tracker never samples the next application's window.
  o.trackers.services.sample_interval = 400ms;
  o.trackers.services.publisher = &publisher;
  o.queue_flusher = &flushes;
  o.gateway_url = [] { return std::optional<std::string>("https://gateway.example"); };
  o.set_user_id = [](const std::string&) {};
  o.clock = &clock;
  o.poll_interval = 2ms;
  ActivityManager manager(windows, log, o);
  std::atomic<bool> tracking{false};
  TrackingLifecycle lifecycle(manager, tracking, log);

  // Notepad in front: the first sample is taken at once.
  auto notepad = session.open_window(10, "notepad.exe", "notes.txt - Notepad");
  std::thread tracking_thread = lifecycle.start_tracking_thread();
  ASSERT_TRUE(windows.next_sample(notepad));
  EXPECT_TRUE(tracking);
  EXPECT_THAT(flushes.calls(), ElementsAre("TrackingThread https://gateway.example"));

  // Unchanged samples continue the entry.
  clock.advance(30s);
  ASSERT_TRUE(windows.next_sample(notepad));
  EXPECT_EQ(publisher.count(), 0u);

  // Another document in the same window: the entry ends at the sample that saw the change.
  clock.advance(15s);
  session.set_title(notepad, "todo.txt - Notepad");
  ASSERT_TRUE(publisher.wait_for_count(1, 10s));
  // The next entry starts when that publication has returned; the next sample comes after that.
  ASSERT_TRUE(windows.next_sample(notepad));

  // Chrome comes to the front right after a sample: Notepad's tracker publishes its final entry,
  // then the browser tracker takes over.
  clock.advance(60s);
  ASSERT_TRUE(windows.next_sample(notepad));
  auto chrome = session.open_browser(20, "chrome.exe", "Quarterly report - Google Chrome",
                                     BrowserTracker::_address_bar_names("chrome.exe").front(),
                                     "https://docs.example.com/report");
  ASSERT_TRUE(publisher.wait_for_count(2, 10s));
  ASSERT_TRUE(windows.next_sample(chrome));

  // Seven minutes on the page, then the user quits. The clock moves a minute at a time, while
  // the tracker samples: seven minutes at once within one wait would be a gap in tracking.
  for (int minute = 0; minute < 7; ++minute) {
    clock.advance(60s);
    ASSERT_TRUE(windows.next_sample(chrome));
  }
  EXPECT_TRUE(lifecycle.cleanup());
  tracking_thread.join();
  state::install_on_tracking_stopped(nullptr);

  auto entries = publisher.entries();
  ASSERT_EQ(entries.size(), 3u) << publisher.records().size();
  auto check = [](const Json& e, const char* process, const char* start, const char* end,
                  long long seconds, double tenths) {
    EXPECT_EQ(e.at("process_name"), process);
    EXPECT_EQ(e.at("start_time"), start);
    EXPECT_EQ(e.at("captured_at"), end);
    EXPECT_EQ(e.at("second_duration"), seconds);
    EXPECT_DOUBLE_EQ(e.at("duration").get<double>(), tenths);
  };
  check(entries[0], "notepad.exe", "2026-03-02T09:15:00Z", "2026-03-02T09:15:45Z", 45, 0.1);
  EXPECT_EQ(entries[0].at("window_title"), "notes.txt - Notepad");
  check(entries[1], "notepad.exe", "2026-03-02T09:15:45Z", "2026-03-02T09:16:45Z", 60, 0.1);
  EXPECT_EQ(entries[1].at("window_title"), "todo.txt - Notepad");
  check(entries[2], "chrome.exe", "2026-03-02T09:16:45Z", "2026-03-02T09:23:45Z", 420, 0.2);
  EXPECT_EQ(entries[2].at("url"), "https://docs.example.com/report");
  const auto records = publisher.records();
  EXPECT_EQ(records[0].source_kind, AppName::GENERIC);
  EXPECT_EQ(records[2].source_kind, AppName::CHROME);

  // One tracker at a time, in the order the foreground changed.
  EXPECT_THAT(tracker_runs(log),
              ElementsAre("Starting track() for notepad.exe", "track() finished for notepad.exe",
                          "Starting track() for chrome.exe", "track() finished for chrome.exe"));
  // The lifecycle ended and said so.
  EXPECT_FALSE(tracking);
  EXPECT_EQ(stopped, 1);
  EXPECT_TRUE(manager.cleanup_event.is_set());
  EXPECT_FALSE(manager.app_thread_alive());
  auto messages = log.messages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "Activity tracking process terminated"),
            1);
}

}  // namespace
}  // namespace orvane
