#include "app/trackers/generic_tracker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "platform/standin/windows_standin.h"
#include "support/fake_clock.h"
#include "support/recording_logger.h"
#include "support/recording_publisher.h"
#include "support/standin_session.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using test::RecordingLogger;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kStamp = "2026-03-02T09:15:00Z";

class GenericWindowTrackerTest : public ::testing::Test {
 protected:
  std::unique_ptr<GenericWindowTracker> make_tracker(const std::string& process_name) {
    return std::make_unique<GenericWindowTracker>(
        TrackerProps{process_name, 31, AppName::GENERIC},
        TrackerServices{&clock, 1ms, &publisher, nullptr, &log}, observed);
  }

  test::StandinSession session;
  test::FakeClock clock;
  standin::StandinWindows windows{session.dir()};
  test::ObservedWindows observed{windows};
  test::RecordingPublisher publisher{clock};
  RecordingLogger log;
};

struct ProcessCase {
  std::string process_name;
  std::string display_name;
  std::string entry_id;
};

TEST_F(GenericWindowTrackerTest, KnownProcessesGetTheirDisplayName) {
  const std::vector<ProcessCase> cases = {
      {"Notepad.exe", "Notepad", "notepad.exe"},
      // Acrobat not named exactly "Acrobat.exe" is no Adobe-tracker process, but known here.
      {"ACROBAT.EXE", "Adobe Acrobat", "acrobat.exe"},
      {"AcroRd32.exe", "Adobe Acrobat Reader", "acrord32.exe"},
      {"ms-teams.exe", "Microsoft Teams", "ms-teams.exe"},
      {"Teams.exe", "Microsoft Teams", "teams.exe"},
      {"notepad++.exe", "Notepad++", "notepad++.exe"},
      {"7zFM.exe", "7-Zip", "7zfm.exe"},
      {"natspeak.exe", "Dragon Professional", "natspeak.exe"},
      {"iManageWork.exe", "iManage", "imanagework.exe"},
      {"winword.exe", "", "winword.exe"},
      {"SomeTool.exe", "", "sometool.exe"},
      {"notepad", "", "notepad"},
  };
  session.open_window(31, "x.exe", "A window");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.process_name);
    GenericWindowEntry e = make_tracker(c.process_name)->create_entry(kStamp);
    EXPECT_EQ(e.display_name, c.display_name);
    EXPECT_EQ(e.entry_id, c.entry_id);
    EXPECT_EQ(e.process_name, c.process_name);
    EXPECT_EQ(e.window_title, "A window");
    EXPECT_EQ(e.start_time, kStamp);
  }
}

TEST_F(GenericWindowTrackerTest, TheTitleIsThatOfTheWindowInFrontOrEmpty) {
  auto tracker = make_tracker("notepad.exe");
  auto w = session.open_window(31, "notepad.exe", "*todo.txt - Notepad");
  EXPECT_EQ(tracker->create_entry(kStamp).window_title, "*todo.txt - Notepad");

  session.set_title(w, "");
  EXPECT_EQ(tracker->create_entry(kStamp).window_title, "");

  session.open_window(32, "calc.exe", "Calculator");
  EXPECT_EQ(tracker->create_entry(kStamp).window_title, "Calculator");

  session.set_foreground(std::nullopt);
  GenericWindowEntry none = tracker->create_entry(kStamp);
  EXPECT_EQ(none.window_title, "");
  EXPECT_EQ(none.entry_id, "notepad.exe");
  EXPECT_THAT(log.lines_at(LogLevel::error), IsEmpty());
}

TEST_F(GenericWindowTrackerTest, ATitleThatCannotBeReadGivesAnEntryWithoutTitle) {
  auto tracker = make_tracker("Slack.exe");
  auto w = session.open_window(31, "Slack.exe", "general - Slack");
  session.window(w).title_error = "Access is denied.";
  session.save();
  GenericWindowEntry e = tracker->create_entry(kStamp);
  EXPECT_EQ(e.window_title, "");
  EXPECT_EQ(e.entry_id, "slack.exe");
  EXPECT_EQ(e.display_name, "Slack");
  EXPECT_EQ(e.process_name, "Slack.exe");
  EXPECT_EQ(e.start_time, kStamp);
  EXPECT_THAT(log.lines_at(LogLevel::error),
              ElementsAre("Error creating GenericWindowEntry: Access is denied."));

  // A window closed under the sample is the same.
  session.remove_window(w);
  EXPECT_EQ(tracker->create_entry(kStamp).window_title, "");
}

TEST_F(GenericWindowTrackerTest, ChangesAreChangesOfTheTitleText) {
  auto tracker = make_tracker("notepad.exe");
  auto entry = [](std::string title) {
    GenericWindowEntry e;
    e.window_title = std::move(title);
    return e;
  };
  struct Case {
    std::string curr, prev;
    bool change;
  };
  const std::vector<Case> cases = {
      {"todo.txt - Notepad", "todo.txt - Notepad", false},
      {"*todo.txt - Notepad", "todo.txt - Notepad", true},
      {"TODO.txt - Notepad", "todo.txt - Notepad", true},
      {"", "", false},
      {"", "todo.txt - Notepad", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.curr + " after " + c.prev);
    auto curr = entry(c.curr);
    auto prev = entry(c.prev);
    EXPECT_EQ(tracker->significant_change(curr, prev), c.change);
  }
}

TEST_F(GenericWindowTrackerTest, ContentIsNeverRequestedThroughTheWorker) {
  EXPECT_THROW(make_tracker("notepad.exe")->get_doc_content<GenericWindowProps>(),
               std::logic_error);
}

void run_on_own_thread(GenericWindowTracker& tracker) {
  std::thread t([&] { tracker.track(); });
  t.join();
}

TEST_F(GenericWindowTrackerTest, OneTitleIsOneEntry) {
  auto tracker = make_tracker("Notepad.exe");
  auto w = session.open_window(31, "Notepad.exe", "todo.txt - Notepad");
  observed.after_title_read = [&](int n) {
    if (n == 2) session.set_title(w, "*todo.txt - Notepad");  // one character more
    if (n == 4) tracker->stop();
  };
  run_on_own_thread(*tracker);

  auto records = publisher.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].source_kind, AppName::GENERIC);
  EXPECT_EQ(records[0].entry["window_title"], "todo.txt - Notepad");
  EXPECT_EQ(records[1].entry["window_title"], "*todo.txt - Notepad");
  for (const auto& r : records) {
    EXPECT_EQ(r.entry["entry_id"], "notepad.exe");
    EXPECT_EQ(r.entry["display_name"], "Notepad");
    EXPECT_EQ(r.entry["process_name"], "Notepad.exe");
  }
}

TEST_F(GenericWindowTrackerTest, ARunOfFailedReadsIsOneEntryUntilATitleIsRead) {
  auto tracker = make_tracker("pclaw.exe");
  auto w = session.open_window(31, "pclaw.exe", "Matters - PCLaw");
  session.window(w).title_error = "Access is denied.";
  session.save();
  observed.after_title_read = [&](int n) {
    if (n == 3) {
      session.window(w).title_error.reset();
      session.save();
    }
    if (n == 5) tracker->stop();
  };
  run_on_own_thread(*tracker);

  auto entries = publisher.entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]["window_title"], "");
  EXPECT_EQ(entries[0]["display_name"], "PCLaw");
  EXPECT_EQ(entries[1]["window_title"], "Matters - PCLaw");
}

}  // namespace
}  // namespace orvane
