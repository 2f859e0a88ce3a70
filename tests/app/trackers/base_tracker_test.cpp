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
#include "utils/ascii_case.h"
#include "utils/time_stamps.h"

namespace orvane {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;
using namespace std::chrono_literals;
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

// ---- time in which the program could not sample ----

// One answer of the scripted content worker: the document in front, time the request is held up
// beyond its ordinary cost (the computer slept while it waited, or the clock was set), whether the
// answer is unreadable, and whether the user leaves during the request.
struct WorkerAnswer {
  std::string doc_path;
  seconds held_up{0};
  bool garbage = false;
  bool stop = false;
};

// The content worker as the Word tracker sees it through the broker. Every request costs
// kRequestCost of virtual time; requests past the end of the script repeat its last answer.
class ScriptedWorker final : public ContentBroker {
 public:
  static constexpr seconds kRequestCost{5};

  ScriptedWorker(FakeClock& clock, std::vector<WorkerAnswer> script)
      : clock_(clock), script_(std::move(script)) {}

  OutputQDict send_request(AppName, const std::string&, const Json&) override {
    const WorkerAnswer& a = script_[std::min(requests_++, script_.size() - 1)];
    clock_.advance(kRequestCost + a.held_up);
    if (a.stop && tracker) tracker->stop();
    if (a.garbage) return OutputQSuccess("{not json");
    return OutputQSuccess(to_json_text(Json{{"doc_path", a.doc_path}}));
  }

  WindowTracker* tracker = nullptr;

 private:
  FakeClock& clock_;
  std::vector<WorkerAnswer> script_;
  std::size_t requests_ = 0;
};

// A Word-like tracker: the entry is the document in front, identified by its lower-cased path.
class DocumentTracker final : public BaseWindowTracker<WordEntry> {
 public:
  DocumentTracker(ScriptedWorker& worker, TrackerServices services)
      : BaseWindowTracker(TrackerProps{"WINWORD.EXE", 7, AppName::WORD}, services) {
    worker.tracker = this;
  }
  WordEntry create_entry(const std::string& start_time) override {
    WordEntry e(get_doc_content<WordProps>(), clock());
    e.start_time = start_time;
    e.process_name = process_name();
    e.entry_id = to_lower_ascii(e.doc_path);
    return e;
  }
  bool significant_change(WordEntry& curr, WordEntry& prev) override {
    return curr.entry_id != prev.entry_id;
  }
};

constexpr const char* kBrief = "C:\\Work\\Brief.docx";
constexpr const char* kOther = "C:\\Work\\Other.docx";
const std::string kBriefId = to_lower_ascii(kBrief);

std::string stamp_at(seconds s) {
  return utc_stamp(FakeClock::kDefaultStart + s);
}
// A published entry as "id start..captured (seconds)".
std::string span(const std::string& id, const std::string& start, const std::string& end,
                 long long secs) {
  return id + " " + start + ".." + end + " (" + std::to_string(secs) + ")";
}
std::string span(const std::string& id, seconds start, seconds end) {
  return span(id, stamp_at(start), stamp_at(end), (end - start).count());
}
std::string gap_line(long long secs) {
  return "INFO Detected a gap of " + std::to_string(secs) +
         " s in tracking; the entry in progress ends at the last sample";
}

// One run of the Word-like tracker with its real 15-second interval, waited in virtual time: each
// wait moves the clock by the interval, and the wait numbered `jump_on` (from 1) then moves it by
// `jump` more — the computer slept, or the clock was set — after which, with `stop_after_jump`,
// the stop comes. A request costs 5 s, so without jumps requests end at 5 s, 25 s, 45 s, ...
struct GapRun {
  int jump_on = 0;
  seconds jump{0};
  bool stop_after_jump = false;

  FakeClock clock;
  RecordingPublisher publisher{clock};
  RecordingLogger log;
  std::optional<WordEntry> last_entry;

  void run(std::vector<WorkerAnswer> script) {
    ScriptedWorker worker(clock, std::move(script));
    TrackerServices services{&clock, SAMPLE_INTERVAL, &publisher, &worker, &log};
    int waits = 0;
    services.wait = [&](ManualResetEvent& stop, milliseconds interval) {
      if (stop.is_set()) return true;
      clock.advance(interval);
      if (++waits == jump_on) {
        clock.advance(jump);
        if (stop_after_jump) stop.set();
      }
      return stop.is_set();
    };
    DocumentTracker tracker(worker, services);
    auto done = std::async(std::launch::async, [&] { tracker.track(); });
    ASSERT_EQ(done.wait_for(seconds(20)), std::future_status::ready) << "track did not return";
    last_entry = tracker.last_entry();
  }

  std::vector<std::string> spans() const {
    std::vector<std::string> out;
    for (const Json& e : publisher.entries())
      out.push_back(span(e["entry_id"], e["start_time"], e["captured_at"], e["second_duration"]));
    return out;
  }
  std::vector<std::string> gap_lines() const {
    std::vector<std::string> out;
    for (const auto& line : log.lines())
      if (line.find("Detected a gap") != std::string::npos) out.push_back(line);
    return out;
  }
};

TEST(SamplingGap, EntryAcrossASleepEndsAtItsLastSamplePlusTheIntervalAndANewOneBegins) {
  // Two hours of sleep in the second wait (25 s to 40 s); after it, the same document or another.
  for (const char* after : {kBrief, kOther}) {
    SCOPED_TRACE(after);
    GapRun r;
    r.jump_on = 2;
    r.jump = 2h;
    r.run({{kBrief}, {kBrief}, {after}, {after, {}, false, true}});
    // The first entry is published once, as of 25 s + 15 s, never up to the sample after the
    // sleep; the next entry starts with that sample.
    EXPECT_THAT(r.spans(), ElementsAre(span(kBriefId, 0s, 40s),
                                       span(to_lower_ascii(after), 2h + 40s, 2h + 65s)));
    EXPECT_THAT(r.gap_lines(), ElementsAre(gap_line(7200)));
  }
}

TEST(SamplingGap, TheMarginSeparatesALateWaitFromAGap) {
  struct Case {
    seconds late;  // how far past its due time the first wait ends
    bool gap;
  };
  for (const Case c : {Case{119s, false}, Case{120s, false}, Case{121s, true}}) {
    SCOPED_TRACE(c.late.count());
    GapRun r;
    r.jump_on = 1;
    r.jump = c.late;
    r.run({{kBrief}, {kBrief, {}, false, true}});
    // The second request ends at 25 s plus the lateness.
    const seconds end = 25s + c.late;
    if (c.gap) {
      EXPECT_THAT(r.spans(), ElementsAre(span(kBriefId, 0s, 20s), span(kBriefId, end - 5s, end)));
      EXPECT_THAT(r.gap_lines(), ElementsAre(gap_line(c.late.count())));
    } else {
      // Exactly the entry of an ordinary run: one entry up to the stop.
      EXPECT_THAT(r.spans(), ElementsAre(span(kBriefId, 0s, end)));
      EXPECT_THAT(r.gap_lines(), ElementsAre());
    }
  }
}

TEST(SamplingGap, StopRightAfterASleepGivesAFinalEntryThatEndsBeforeIt) {
  // The lock screen takes the foreground as the computer resumes.
  GapRun r;
  r.jump_on = 2;
  r.jump = 9h;
  r.stop_after_jump = true;
  r.run({{kBrief}});
  EXPECT_THAT(r.spans(), ElementsAre(span(kBriefId, 0s, 40s)));
  EXPECT_THAT(r.gap_lines(), ElementsAre(gap_line(9 * 3600)));
  ASSERT_TRUE(r.last_entry.has_value());
  EXPECT_EQ(r.last_entry->captured_at, stamp_at(40s));
}

TEST(SamplingGap, ClockSetBackAnHourNeverShortensAnEntry) {
  GapRun r;
  r.jump_on = 2;
  r.jump = -1h;
  r.run({{kBrief}, {kBrief}, {kBrief}, {kBrief, {}, false, true}});
  // Without the rule the entry would end an hour before it began and count nothing. It ends as
  // of its last sample plus the interval, as the clock told it then; the next one is measured on
  // the clock as it is now.
  EXPECT_THAT(r.spans(),
              ElementsAre(span(kBriefId, 0s, 40s), span(kBriefId, -1h + 40s, -1h + 65s)));
  EXPECT_THAT(r.gap_lines(), ElementsAre(gap_line(-3600)));
}

TEST(SamplingGap, ASampleHeldUpAcrossAGapDoesNotStretchTheEntryOverIt) {
  // The third request (from 40 s) waits on the worker while the computer sleeps, or while the
  // clock is set back.
  struct Case {
    const char* name;
    seconds held_up;
    bool garbage;  // the late answer cannot be read: the sample fails
    std::vector<std::string> spans;
    long long gap;
  };
  const std::string b = kBriefId;
  const std::vector<Case> cases{
      {"sleep", 2h, false, {span(b, 0s, 40s), span(b, 2h + 45s, 2h + 65s)}, 2 * 3600 + 5},
      {"sleep, unreadable answer",
       2h,
       true,
       {span(b, 0s, 40s), span(b, 2h + 60s, 2h + 65s)},
       2 * 3600 + 5},
      {"clock set back", -1h, false, {span(b, 0s, 40s), span(b, -1h + 45s, -1h + 65s)}, -3600 + 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GapRun r;
    r.run({{kBrief}, {kBrief}, {kBrief, c.held_up, c.garbage}, {kBrief, {}, false, true}});
    // The entry in progress ends as of its last sample plus the interval; what the late request
    // returned belongs after the gap and begins a new entry.
    EXPECT_THAT(r.spans(), ::testing::ElementsAreArray(c.spans));
    EXPECT_THAT(r.gap_lines(), ElementsAre(gap_line(c.gap)));
  }
}

TEST(SamplingGap, AFirstSampleHeldUpAcrossASleepStartsItsEntryAfterIt) {
  GapRun r;
  r.run({{kBrief, 3h}, {kBrief, {}, false, true}});
  EXPECT_THAT(r.spans(), ElementsAre(span(kBriefId, 3h + 5s, 3h + 25s)));
  EXPECT_THAT(r.gap_lines(), ElementsAre(gap_line(3 * 3600 + 5)));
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
