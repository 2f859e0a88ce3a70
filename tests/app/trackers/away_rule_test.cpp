// Time away from the keyboard in the sampling loop, in virtual time: a memo open in Word while the
// user types, leaves and comes back, sampled every 15 seconds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>
#include <vector>

#include "app/trackers/away_watcher.h"
#include "app/trackers/word_tracker.h"
#include "support/fake_clock.h"
#include "support/recording_logger.h"
#include "support/recording_publisher.h"
#include "utils/time_stamps.h"

namespace orvane {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using namespace std::chrono_literals;
using test::FakeClock;
using test::RecordingLogger;
using test::RecordingPublisher;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kMemo = "C:\\Work\\Memo.docx";
constexpr const char* kMemoId = "c:\\work\\memo.docx";

SysTime at(seconds s) {
  return FakeClock::kDefaultStart + s;
}

// The keyboard and mouse: in use all the time, except from `from` to `to` (seconds after the
// start; `from` may lie before it).
class ScriptedInput final : public platform::InputPort {
 public:
  explicit ScriptedInput(const Clock& clock) : clock_(clock) {}

  std::optional<milliseconds> time_since_last_input() override {
    ++calls;
    if (cannot_tell) return std::nullopt;
    const SysTime now = clock_.now();
    if (now >= at(from) && now < at(to))
      return std::chrono::duration_cast<milliseconds>(now - at(from));
    return 0ms;
  }

  seconds from{0};
  seconds to{0};
  bool cannot_tell = false;
  int calls = 0;

 private:
  const Clock& clock_;
};

// Word's answer: always the memo, at no cost of time.
class MemoWorker final : public ContentBroker {
 public:
  OutputQDict send_request(AppName, const std::string&, const Json&) override {
    ++requests;
    return OutputQSuccess(to_json_text(Json{{"doc_path", kMemo}}));
  }
  int requests = 0;
};

// A published entry as "start..end (seconds)", in seconds after the start.
std::string span(seconds start, seconds end) {
  return utc_stamp(at(start)) + ".." + utc_stamp(at(end)) + " (" +
         std::to_string((end - start).count()) + ")";
}

struct MemoRun {
  seconds timeout{600};
  seconds stop_at{750};  // the wait that reaches this moment ends with the stop

  FakeClock clock;
  RecordingPublisher publisher{clock};
  RecordingLogger log;
  ScriptedInput input{clock};
  MemoWorker worker;
  AwayWatcher watcher{input, timeout, log};

  explicit MemoRun(seconds idle_timeout) : timeout(idle_timeout) {}

  void run() {
    TrackerServices services{&clock, SAMPLE_INTERVAL, &publisher, &worker, &log};
    services.away = &watcher;
    services.wait = [&](ManualResetEvent& stop, milliseconds interval) {
      if (stop.is_set()) return true;
      clock.advance(interval);
      if (clock.now() >= at(stop_at)) stop.set();
      return stop.is_set();
    };
    WordTracker tracker(TrackerProps{"WINWORD.EXE", 7, AppName::WORD}, services);
    auto done = std::async(std::launch::async, [&] { tracker.track(); });
    ASSERT_EQ(done.wait_for(20s), std::future_status::ready) << "track did not return";
  }

  std::vector<std::string> spans() const {
    std::vector<std::string> out;
    for (const Json& e : publisher.entries()) {
      EXPECT_EQ(e["entry_id"], kMemoId);
      const auto start = parse_iso8601(e["start_time"].get<std::string>());
      const auto end = parse_iso8601(e["captured_at"].get<std::string>());
      EXPECT_EQ(e["second_duration"], std::chrono::floor<seconds>(end - start).count());
      out.push_back(span(std::chrono::floor<seconds>(start - at(0s)),
                         std::chrono::floor<seconds>(end - at(0s))));
    }
    return out;
  }
  std::vector<std::string> away_lines() const {
    std::vector<std::string> out;
    for (const auto& line : log.lines())
      if (line.find("No input") != std::string::npos ||
          line.find("Input again") != std::string::npos)
        out.push_back(line);
    return out;
  }
};

std::string gone_line(long long secs) {
  return "INFO No input for " + std::to_string(secs) +
         " s; the entry in progress ends at the last input";
}
std::string back_line(long long secs) {
  return "INFO Input again after " + std::to_string(secs) + " s away";
}

TEST(AwayFromTheKeyboard, NineMinutesWithoutInputStayOneEntry) {
  MemoRun r(600s);
  r.input.from = 60s;
  r.input.to = 60s + 9min;
  r.run();
  EXPECT_THAT(r.spans(), ElementsAre(span(0s, 750s)));
  EXPECT_THAT(r.away_lines(), IsEmpty());
}

TEST(AwayFromTheKeyboard, ElevenMinutesAwayEndTheEntryAtTheLastInputAndInputStartsANewOne) {
  MemoRun r(600s);
  r.input.from = 60s;
  r.input.to = 60s + 11min;  // back at 720 s, which is a sample
  r.run();
  // The sample at 660 s finds 600 s without input: the memo's entry ends 15 s after the last
  // input. Nothing covers 75 s to 720 s; the sample at 720 s begins a new entry.
  EXPECT_THAT(r.spans(), ElementsAre(span(0s, 75s), span(720s, 750s)));
  EXPECT_THAT(r.away_lines(), ElementsAre(gone_line(600), back_line(660)));
  // The samples themselves go on while the user is away (what else a sample does, such as
  // Outlook's sweeps, is not held up): one content request every 15 s from 0 s to 735 s.
  EXPECT_EQ(r.worker.requests, 50);
}

TEST(AwayFromTheKeyboard, TheCutNeverComesBeforeTheEntrysStart) {
  struct Case {
    const char* what;
    seconds away_from;
    std::vector<std::string> spans;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      // The memo came to the front 100 s after the last input (a window that opened by itself):
      // at 510 s the entry ends where it began.
      {"entry began after the last input",
       -100s,
       {span(0s, 0s), span(720s, 750s)},
       {gone_line(610), back_line(820)}},
      // Already away at the first sample: no entry until the user is back.
      {"away at the first sample", -700s, {span(720s, 750s)}, {gone_line(700), back_line(1420)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoRun r(600s);
    r.input.from = c.away_from;
    r.input.to = 720s;
    r.run();
    EXPECT_EQ(r.spans(), c.spans);
    EXPECT_EQ(r.away_lines(), c.lines);
  }
}

TEST(AwayFromTheKeyboard, OffOrUnknownInputKeepsTheEntryAcrossTheTimeAway) {
  // IDLE_TIMEOUT=0 never asks; a system that cannot tell counts as a present user.
  for (const bool off : {true, false}) {
    SCOPED_TRACE(off ? "IDLE_TIMEOUT=0" : "input unknown");
    MemoRun r(off ? 0s : 600s);
    r.input.from = 60s;
    r.input.to = 60s + 11min;
    r.input.cannot_tell = !off;
    r.run();
    EXPECT_THAT(r.spans(), ElementsAre(span(0s, 750s)));
    EXPECT_THAT(r.away_lines(), IsEmpty());
    if (off) {
      EXPECT_EQ(r.input.calls, 0);
    }
  }
}

TEST(AwayWatcher, GoingAwayAndComingBackAreReportedOnceAcrossTrackers) {
  // The dispatcher may start several trackers while the user is away (windows that open by
  // themselves); each asks the one watcher.
  FakeClock clock;
  RecordingLogger log;
  ScriptedInput input(clock);
  input.from = 0s;
  input.to = 900s;
  AwayWatcher watcher(input, 600s, log);

  clock.set(at(300s));
  EXPECT_EQ(watcher.away_since(clock.now()), std::nullopt);
  for (const seconds sample : {600s, 615s, 700s}) {
    clock.set(at(sample));
    EXPECT_EQ(watcher.away_since(clock.now()), at(0s)) << sample.count();
  }
  clock.set(at(905s));
  EXPECT_EQ(watcher.away_since(clock.now()), std::nullopt);
  clock.set(at(920s));
  EXPECT_EQ(watcher.away_since(clock.now()), std::nullopt);
  // Back with the input of 905 s, 905 s after the last input before.
  EXPECT_THAT(log.lines(), ElementsAre(gone_line(600), back_line(905)));
}

}  // namespace
}  // namespace orvane
