#include "app/trackers/base_tracker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_clock.h"
#include "support/recording_logger.h"
#include "support/recording_publisher.h"
#include "utils/time_stamps.h"

namespace orvane {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;
using test::FakeClock;
using test::RecordingLogger;
using test::RecordingPublisher;

const TrackerProps kProps{"notepad.exe", 4242, AppName::GENERIC};

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsSupersetOf;

// What one scripted sample does.
struct Sample {
  std::string title;   // the window title; a change of title is a significant change
  bool fails = false;  // create_entry throws instead of returning
  bool stop = false;   // stop() is requested while the sample runs
};

// A tracker whose samples follow a script. Every sample takes kSampleCost of virtual time, so the
// stamps of consecutive samples differ. Samples past the end of the script repeat its last one.
class ScriptedTracker : public BaseWindowTracker<GenericWindowEntry> {
 public:
  static constexpr seconds kSampleCost{10};

  ScriptedTracker(std::vector<Sample> script, FakeClock& clock, TrackerServices services)
      : BaseWindowTracker(kProps, services), script_(std::move(script)), fake_clock_(clock) {}

  GenericWindowEntry create_entry(const std::string& start_time) override {
    const std::size_t n = samples_++;
    start_stamps.push_back(start_time);
    const Sample& s = script_[std::min(n, script_.size() - 1)];
    if (before_sample) before_sample(n);
    fake_clock_.advance(kSampleCost);
    if (s.stop) stop();
    if (s.fails) throw std::runtime_error("window went away");
    GenericWindowEntry e(clock());
    e.start_time = start_time;
    e.process_name = process_name();
    e.entry_id = "notepad.exe";
    e.window_title = s.title;
    e.display_name = "sample " + std::to_string(n);
    return e;
  }

  bool significant_change(GenericWindowEntry& curr, GenericWindowEntry& prev) override {
    ++change_checks;
    if (change_throws && change_throws(change_checks)) throw std::runtime_error("check failed");
    return curr.window_title != prev.window_title;
  }

  std::size_t samples() const { return samples_; }

  std::vector<std::string> start_stamps;
  std::function<void(std::size_t)> before_sample;
  std::function<bool(int)> change_throws;
  int change_checks = 0;

 private:
  std::vector<Sample> script_;
  FakeClock& fake_clock_;
  std::atomic<std::size_t> samples_{0};
};

class BaseTrackerTest : public ::testing::Test {
 protected:
  TrackerServices services(milliseconds interval = milliseconds(1)) {
    return TrackerServices{&clock, interval, &publisher, nullptr, &log};
  }
  std::string stamp_after(seconds s) const { return utc_stamp(FakeClock::kDefaultStart + s); }

  // Runs track() on its own thread; fails the test instead of hanging when it does not return.
  static void run_bounded(WindowTracker& tracker) {
    auto done = std::async(std::launch::async, [&] { tracker.track(); });
    ASSERT_EQ(done.wait_for(seconds(20)), std::future_status::ready) << "track did not return";
  }

  FakeClock clock;
  RecordingPublisher publisher{clock};
  RecordingLogger log;
};

TEST_F(BaseTrackerTest, StopBeforeTheFirstSampleSamplesAndPublishesNothing) {
  ScriptedTracker tracker({{"a"}}, clock, services());
  tracker.stop();
  tracker.stop();
  EXPECT_TRUE(tracker.stop_requested());
  tracker.track();
  EXPECT_EQ(tracker.samples(), 0u);
  EXPECT_EQ(publisher.attempts(), 0u);
  EXPECT_FALSE(tracker.last_entry().has_value());
}

TEST_F(BaseTrackerTest, TrackForgetsTheLastEntryOfAnEarlierLoop) {
  ScriptedTracker tracker({{"a", false, true}}, clock, services());
  tracker.track();  // one sample, which requests the stop
  ASSERT_TRUE(tracker.last_entry().has_value());
  tracker.track();  // the stop is never cleared: no sample this time
  EXPECT_EQ(tracker.samples(), 1u);
  EXPECT_FALSE(tracker.last_entry().has_value());  // cleared when track began
}

TEST_F(BaseTrackerTest, UnchangedSamplesMakeOneEntryWithTheFirstStartAndTheLastFields) {
  ScriptedTracker tracker({{"a"}, {"a"}, {"a", false, true}}, clock, services());
  tracker.track();

  EXPECT_EQ(tracker.samples(), 3u);
  // Every sample is taken at the present second; the loop gives no start of its own.
  EXPECT_EQ(tracker.start_stamps,
            (std::vector<std::string>{stamp_after(seconds(0)), stamp_after(seconds(10)),
                                      stamp_after(seconds(20))}));
  ASSERT_EQ(publisher.count(), 1u);
  const auto record = publisher.records()[0];
  EXPECT_EQ(record.source_kind, AppName::GENERIC);
  EXPECT_EQ(record.entry["start_time"], stamp_after(seconds(0)));
  EXPECT_EQ(record.entry["display_name"], "sample 2");
  EXPECT_EQ(record.entry["captured_at"], stamp_after(seconds(30)));
  EXPECT_EQ(record.entry["second_duration"], 30);
  EXPECT_EQ(record.entry["process_name"], "notepad.exe");
  ASSERT_TRUE(tracker.last_entry().has_value());
  EXPECT_EQ(tracker.last_entry()->display_name, "sample 2");
  EXPECT_EQ(tracker.last_entry()->start_time, stamp_after(seconds(0)));
  EXPECT_THAT(log.lines(),
              ElementsAre("DEBUG Tracker loop starting for notepad.exe (pid=4242)",
                          "DEBUG Tracker stopping for notepad.exe — logging final entry"));
}

TEST_F(BaseTrackerTest, ChangePublishesThePreviousEntryAtOnceAndStartsAfterThePublication) {
  // The publication "takes" 7 seconds of virtual time.
  publisher.on_publish([&] { clock.advance(seconds(7)); });
  ScriptedTracker tracker({{"a"}, {"a"}, {"b"}, {"b"}, {"b", false, true}}, clock, services());
  std::vector<std::size_t> published_before;
  tracker.before_sample = [&](std::size_t) { published_before.push_back(publisher.count()); };
  tracker.track();

  // Published during the third sample, before the fourth began.
  EXPECT_EQ(published_before, (std::vector<std::size_t>{0, 0, 0, 1, 1}));
  const auto entries = publisher.entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]["window_title"], "a");
  EXPECT_EQ(entries[0]["display_name"], "sample 1");
  EXPECT_EQ(entries[0]["start_time"], stamp_after(seconds(0)));
  // Closed at the end of the sample that saw the change.
  EXPECT_EQ(entries[0]["captured_at"], stamp_after(seconds(30)));
  // The new entry starts when the publication returned: 30 s + 7 s.
  EXPECT_EQ(entries[1]["window_title"], "b");
  EXPECT_EQ(entries[1]["start_time"], stamp_after(seconds(37)));
  EXPECT_EQ(entries[1]["display_name"], "sample 4");
  EXPECT_EQ(entries[1]["captured_at"], stamp_after(seconds(57)));
  EXPECT_THAT(
      log.lines(),
      ElementsAre("DEBUG Tracker loop starting for notepad.exe (pid=4242)",
                  "DEBUG Significant change detected in notepad.exe — logging previous entry",
                  "DEBUG Tracker stopping for notepad.exe — logging final entry"));
}

TEST_F(BaseTrackerTest, StopDuringTheFirstWaitPublishesTheFirstSample) {
  // A wait far longer than the test may take: only the stop can end it.
  ScriptedTracker tracker({{"a"}}, clock, services(minutes(10)));
  std::promise<void> sampled;
  tracker.before_sample = [&](std::size_t) { sampled.set_value(); };
  auto done = std::async(std::launch::async, [&] { tracker.track(); });
  sampled.get_future().wait();
  // Let the sample finish and the wait begin; the stop must end the wait either way.
  std::this_thread::sleep_for(milliseconds(20));
  clock.advance(seconds(5));
  tracker.stop();
  ASSERT_EQ(done.wait_for(seconds(20)), std::future_status::ready);

  EXPECT_EQ(tracker.samples(), 1u);
  const auto entries = publisher.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["start_time"], stamp_after(seconds(0)));
  EXPECT_EQ(entries[0]["captured_at"], stamp_after(seconds(15)));
}

TEST_F(BaseTrackerTest, StopWhileASampleIsBlockedEndsRightAfterTheSample) {
  ScriptedTracker tracker({{"a"}}, clock, services(minutes(10)));
  std::mutex m;
  std::condition_variable cv;
  bool in_sample = false;
  bool released = false;
  tracker.before_sample = [&](std::size_t) {
    std::unique_lock lock(m);
    in_sample = true;
    cv.notify_all();
    cv.wait(lock, [&] { return released; });  // blocked "on the content worker"
  };
  auto done = std::async(std::launch::async, [&] { tracker.track(); });
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return in_sample; });
  }
  tracker.stop();
  tracker.stop();
  {
    std::lock_guard lock(m);
    released = true;
  }
  cv.notify_all();
  ASSERT_EQ(done.wait_for(seconds(20)), std::future_status::ready);
  EXPECT_EQ(tracker.samples(), 1u);
  ASSERT_EQ(publisher.count(), 1u);
  EXPECT_EQ(publisher.entries()[0]["captured_at"], stamp_after(seconds(10)));
}

TEST_F(BaseTrackerTest, SampleThatAlwaysFailsMakesNoEntryAndTheLoopGoesOn) {
  std::vector<Sample> script(4, Sample{"", true});
  script.push_back(Sample{"", true, true});
  ScriptedTracker tracker(script, clock, services());
  run_bounded(tracker);
  EXPECT_EQ(tracker.samples(), 5u);
  EXPECT_EQ(publisher.attempts(), 0u);
  EXPECT_FALSE(tracker.last_entry().has_value());
  const std::string failure = "ERROR Error during app iteration: window went away";
  EXPECT_THAT(log.lines(), ElementsAre("DEBUG Tracker loop starting for notepad.exe (pid=4242)",
                                       failure, failure, failure, failure, failure));
}

TEST_F(BaseTrackerTest, FailedSampleKeepsTheEntryInProgress) {
  ScriptedTracker tracker({{"a"}, {"", true}, {"a", false, true}}, clock, services());
  tracker.track();
  const auto entries = publisher.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["start_time"], stamp_after(seconds(0)));
  EXPECT_EQ(entries[0]["display_name"], "sample 2");
}

TEST_F(BaseTrackerTest, FailingPublicationIsContainedAndTheNextEntryStillStarts) {
  publisher.fail_with("service down");
  publisher.on_publish([&] { clock.advance(seconds(3)); });
  ScriptedTracker tracker({{"a"}, {"b"}, {"b", false, true}}, clock, services());
  run_bounded(tracker);
  // Both the change and the final entry were handed over; neither got through.
  EXPECT_EQ(publisher.attempts(), 2u);
  EXPECT_EQ(publisher.count(), 0u);
  EXPECT_EQ(tracker.samples(), 3u);
  ASSERT_TRUE(tracker.last_entry().has_value());
  EXPECT_EQ(tracker.last_entry()->window_title, "b");
  EXPECT_EQ(tracker.last_entry()->start_time, stamp_after(seconds(23)));
  const auto lines = log.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "ERROR Error in log_entry: service down"), 2);
}

// A log_entry that itself fails (the base one never does) is caught by the loop.
class ThrowingLogTracker : public ScriptedTracker {
 public:
  using ScriptedTracker::ScriptedTracker;
  void log_entry(GenericWindowEntry& entry) override {
    if (++calls == 1) throw std::runtime_error("publisher exploded");
    ScriptedTracker::log_entry(entry);
  }
  int calls = 0;
};

TEST_F(BaseTrackerTest, FailureOfThePreviousEntrysPublicationStillStartsTheNewEntry) {
  ThrowingLogTracker tracker({{"a"}, {"b"}, {"b", false, true}}, clock, services());
  run_bounded(tracker);
  const auto entries = publisher.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["window_title"], "b");
  EXPECT_EQ(entries[0]["start_time"], stamp_after(seconds(20)));
  EXPECT_THAT(log.lines(),
              IsSupersetOf({"ERROR Error logging previous entry: publisher exploded"}));
}

TEST_F(BaseTrackerTest, NoFinalEntryWhenTheLastSampleIsAnUnhandledChange) {
  // The change check fails once, when b is first compared with a: b was never accepted, and
  // at the stop b against a is a change, so nothing is published.
  ScriptedTracker tracker({{"a"}, {"b", false, true}}, clock, services());
  tracker.change_throws = [](int n) { return n == 1; };
  run_bounded(tracker);
  EXPECT_EQ(publisher.attempts(), 0u);
  ASSERT_TRUE(tracker.last_entry().has_value());
  EXPECT_EQ(tracker.last_entry()->window_title, "a");
}

TEST_F(BaseTrackerTest, FailureOfTheFinalCheckEndsTrackWithoutAnEntry) {
  ScriptedTracker tracker({{"a"}, {"a", false, true}}, clock, services());
  tracker.change_throws = [](int n) { return n == 2; };  // the check after the loop
  run_bounded(tracker);
  EXPECT_EQ(publisher.attempts(), 0u);
  EXPECT_EQ(tracker.change_checks, 2);
  EXPECT_EQ(log.lines().back(), "ERROR Error in tracker for notepad.exe: check failed");
}

TEST_F(BaseTrackerTest, TrackerWithoutItsOwnPublisherOnlyClosesTheEntry) {
  TrackerServices s = services();
  s.publisher = nullptr;
  ScriptedTracker tracker({{"a", false, true}}, clock, s);
  EXPECT_EQ(&tracker.publisher(), &default_publisher());
  EXPECT_EQ(tracker.broker(), nullptr);
  tracker.track();
  EXPECT_EQ(publisher.count(), 0u);
}

TEST(ClosingPublisher, ClosesTheEntry) {
  FakeClock clock;
  ClosingPublisher closing(clock);
  WordEntry entry(clock);
  entry.entry_id = "c:\\a.docx";
  clock.advance(seconds(361));
  closing.publish(AppName::WORD, entry);
  EXPECT_EQ(entry.second_duration, 361);
  EXPECT_DOUBLE_EQ(entry.duration, 0.2);
  EXPECT_TRUE(entry.captured_at.has_value());
}

TEST(TrackerServicesDefaults, RealClockAndFifteenSeconds) {
  TrackerServices s;
  EXPECT_EQ(s.clock, &system_clock());
  EXPECT_EQ(s.sample_interval, seconds(15));
  EXPECT_EQ(s.publisher, nullptr);
  EXPECT_EQ(s.broker, nullptr);
  FakeClock clock;
  RecordingLogger log;
  ScriptedTracker tracker({{"a"}}, clock,
                          TrackerServices{nullptr, SAMPLE_INTERVAL, nullptr, nullptr, &log});
  EXPECT_EQ(&tracker.clock(), &system_clock());
  EXPECT_EQ(tracker.process_name(), "notepad.exe");
  EXPECT_EQ(tracker.pid(), 4242);
  EXPECT_EQ(tracker.name(), AppName::GENERIC);
  EXPECT_FALSE(tracker.stop_requested());
  // No process-wide logger stands in for a missing one.
  EXPECT_THROW(ScriptedTracker({{"a"}}, clock, TrackerServices{}), std::invalid_argument);
}

// ---- get_doc_content ----

class FakeBroker : public ContentBroker {
 public:
  explicit FakeBroker(OutputQDict answer) : answer_(std::move(answer)) {}
  OutputQDict send_request(AppName app, const std::string& action, const Json& args) override {
    requests.push_back({app, action, args});
    return answer_;
  }
  std::vector<InputQDict> requests;

 private:
  OutputQDict answer_;
};

class ContentTracker : public BaseWindowTracker<WordEntry> {
 public:
  ContentTracker(ContentBroker* broker, Logger& log, AppName app = AppName::WORD)
      : BaseWindowTracker(
            TrackerProps{"WINWORD.EXE", 7, app},
            TrackerServices{&system_clock(), SAMPLE_INTERVAL, nullptr, broker, &log}) {}
  bool significant_change(WordEntry&, WordEntry&) override { return false; }
  WordEntry create_entry(const std::string&) override { return WordEntry(); }
};

TEST(GetDocContent, SuccessBuildsTheRecordFromTheResult) {
  RecordingLogger log;
  FakeBroker broker(
      OutputQSuccess(R"({"doc_path": "C:\\Work\\Brief.docx", "content": "Hi", "page_count": 3})"));
  ContentTracker tracker(&broker, log);
  const WordProps props = tracker.get_doc_content<WordProps>();
  EXPECT_EQ(props.doc_path, "C:\\Work\\Brief.docx");
  EXPECT_EQ(props.content, "Hi");
  EXPECT_EQ(props.page_count, 3);
  EXPECT_EQ(props.current_page, 1);
  ASSERT_EQ(broker.requests.size(), 1u);
  EXPECT_EQ(broker.requests[0].app, AppName::WORD);
  EXPECT_EQ(broker.requests[0].action, "get_content");
  EXPECT_THAT(log.lines(), ElementsAre(HasSubstr("DEBUG Content from WINWORD.EXE: {\"doc_path\"")));
}

TEST(GetDocContent, DebugLineLeavesOutSubjects) {
  RecordingLogger log;
  FakeBroker broker(
      OutputQSuccess(R"({"email_subject": "Merger with Initech", "folder": "Inbox"})"));
  ContentTracker tracker(&broker, log, AppName::OUTLOOK);
  EXPECT_EQ(tracker.get_doc_content<EmailProps>().email_subject, "Merger with Initech");
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_THAT(log.lines()[0], HasSubstr("(subject redacted)"));
  EXPECT_THAT(log.lines()[0], ::testing::Not(HasSubstr("Initech")));
  EXPECT_EQ(broker.requests[0].app, AppName::OUTLOOK);
}

TEST(GetDocContent, FailureRecordGivesDefaults) {
  RecordingLogger log;
  FakeBroker broker(OutputQError("Timeout waiting for response"));
  ContentTracker tracker(&broker, log);
  EXPECT_EQ(tracker.get_doc_content<WordProps>(), WordProps{});
  EXPECT_EQ(broker.requests.size(), 1u);
  EXPECT_THAT(
      log.lines(),
      ElementsAre("ERROR Failed to get content from WINWORD.EXE: Timeout waiting for response"));
  // Without any broker the read fails the same way.
  ContentTracker unbrokered(nullptr, log);
  EXPECT_EQ(unbrokered.get_doc_content<PdfProps>(), PdfProps{});
}

TEST(GetDocContent, UnreadableResultReachesTheCaller) {
  RecordingLogger log;
  FakeBroker bad_json(OutputQSuccess("{not json"));
  ContentTracker a(&bad_json, log);
  EXPECT_THROW(a.get_doc_content<WordProps>(), std::exception);

  FakeBroker unknown(OutputQSuccess(R"({"doc_path": "x", "slide_count": 3})"));
  ContentTracker b(&unknown, log);
  EXPECT_THROW(b.get_doc_content<WordProps>(), std::invalid_argument);
  // The same text is a valid PowerPoint record.
  EXPECT_EQ(b.get_doc_content<PowerpointProps>().slide_count, 3);
}

}  // namespace
}  // namespace orvane
