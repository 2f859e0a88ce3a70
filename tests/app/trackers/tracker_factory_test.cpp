#include "app/trackers/tracker_factory.h"

#include <gtest/gtest.h>

#include <set>

#include "app/trackers/browser_tracker.h"
#include "app/trackers/excel_tracker.h"
#include "app/trackers/generic_tracker.h"
#include "app/trackers/word_tracker.h"
#include "platform/process_info.h"
#include "platform/standin/ui_automation_standin.h"
#include "platform/standin/windows_standin.h"
#include "support/recording_logger.h"
#include "support/standin_session.h"

namespace orvane {
namespace {

enum class Made { none, browser, generic, word, excel };

struct FactoryCase {
  const char* label;
  const char* exe_name;
  Made made;
  AppName kind;
};

class TrackerFactory : public ::testing::TestWithParam<FactoryCase> {
 protected:
  test::StandinSession session;
  standin::StandinWindows windows{session.dir()};
  standin::StandinUiAutomation ui_automation{session.dir()};
};

TEST_P(TrackerFactory, ChoosesTheTrackerByExecutableName) {
  const auto& c = GetParam();
  test::RecordingLogger log;
  TrackerEnvironment environment;
  environment.services.logger = &log;
  environment.windows = &windows;
  environment.ui_automation = &ui_automation;

  auto tracker = ApplicationTrackerFactory::create_tracker({c.exe_name, 4242}, environment);

  if (c.made == Made::none) {
    EXPECT_EQ(tracker, nullptr);
    return;
  }
  ASSERT_NE(tracker, nullptr);
  if (c.made == Made::browser) {
    EXPECT_NE(std::dynamic_pointer_cast<BrowserTracker>(tracker), nullptr);
  } else if (c.made == Made::excel) {
    EXPECT_NE(std::dynamic_pointer_cast<ExcelTracker>(tracker), nullptr);
  } else if (c.made == Made::word) {
    EXPECT_NE(std::dynamic_pointer_cast<WordTracker>(tracker), nullptr);
  } else {
    EXPECT_NE(std::dynamic_pointer_cast<GenericWindowTracker>(tracker), nullptr);
  }
  EXPECT_EQ(tracker->name(), c.kind);
  EXPECT_EQ(tracker->process_name(), c.exe_name) << "the name exactly as reported";
  EXPECT_EQ(tracker->pid(), 4242);
  EXPECT_FALSE(tracker->stop_requested());
}

INSTANTIATE_TEST_SUITE_P(
    Processes, TrackerFactory,
    ::testing::Values(
        // Browsers match without regard to case.
        FactoryCase{"ChromeMixedCase", "Chrome.exe", Made::browser, AppName::CHROME},
        FactoryCase{"Chrome", "chrome.exe", Made::browser, AppName::CHROME},
        FactoryCase{"EdgeUpperCase", "MSEDGE.EXE", Made::browser, AppName::EDGE},
        FactoryCase{"Firefox", "firefox.exe", Made::browser, AppName::FIREFOX},
        // Document applications match only in their exact case; in another case they are just
        // windows. Without their integrations, even the exact names are.
        FactoryCase{"Word", "WINWORD.EXE", Made::word, AppName::WORD},
        FactoryCase{"Excel", "EXCEL.EXE", Made::excel, AppName::EXCEL},
        FactoryCase{"WordLowerCase", "winword.exe", Made::generic, AppName::GENERIC},
        FactoryCase{"AcrobatLowerCase", "acrobat.exe", Made::generic, AppName::GENERIC},
        FactoryCase{"OutlookLowerCase", "outlook.exe", Made::generic, AppName::GENERIC},
        // System processes get nothing, in any case.
        FactoryCase{"LockAppUpperCase", "LOCKAPP.EXE", Made::none, AppName::GENERIC},
        FactoryCase{"Explorer", "explorer.exe", Made::none, AppName::GENERIC},
        FactoryCase{"StartMenu", "startmenuexperiencehost.exe", Made::none, AppName::GENERIC},
        FactoryCase{"Unknown", "unknown.exe", Made::generic, AppName::GENERIC},
        // Close to a blocked name is not blocked.
        FactoryCase{"NearlyExplorer", "explorer2.exe", Made::generic, AppName::GENERIC}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(TrackerFactory, ExcludedApplicationsGetNoTrackerWhateverTheirKind) {
  test::RecordingLogger log;
  TrackerEnvironment environment;
  environment.services.logger = &log;
  environment.windows = &windows;
  environment.ui_automation = &ui_automation;
  environment.exclusions.apps = {"winword.exe", "chrome.exe", "bank.exe"};
  for (const char* name : {"WINWORD.EXE", "Chrome.exe", "BANK.exe"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ApplicationTrackerFactory::create_tracker({name, 4242}, environment), nullptr);
  }
  EXPECT_NE(ApplicationTrackerFactory::create_tracker({"EXCEL.EXE", 4242}, environment), nullptr);
  EXPECT_NE(ApplicationTrackerFactory::create_tracker({"bank2.exe", 4242}, environment), nullptr);
}

// The program's own tray menu takes the front while it is open: that time is nobody's work. Only
// this very process counts, not another process of the same name.
TEST_F(TrackerFactory, TheProgramsOwnWindowGetsNoTracker) {
  test::RecordingLogger log;
  TrackerEnvironment environment;
  environment.services.logger = &log;
  environment.windows = &windows;
  environment.ui_automation = &ui_automation;
  const std::string own_name = platform::executable_path().filename().string();
  const auto own_pid = static_cast<platform::ProcessId>(platform::current_process_id());
  EXPECT_EQ(ApplicationTrackerFactory::create_tracker({own_name, own_pid}, environment), nullptr);
  EXPECT_TRUE(log.contains("TrackerFactory: skipping the program's own window"));
  EXPECT_NE(ApplicationTrackerFactory::create_tracker({own_name, own_pid + 1}, environment),
            nullptr);
  EXPECT_NE(ApplicationTrackerFactory::create_tracker({"other.exe", own_pid}, environment),
            nullptr);
}

TEST(TrackerFactoryBlocklist, HoldsTheTwentyFourSystemProcessesOnce) {
  std::set<std::string_view> names(ApplicationTrackerFactory::SYSTEM_PROCESS_BLOCKLIST.begin(),
                                   ApplicationTrackerFactory::SYSTEM_PROCESS_BLOCKLIST.end());
  EXPECT_EQ(names.size(), 24u);
  EXPECT_TRUE(names.count("ApplicationFrameHost.exe"));
  EXPECT_TRUE(names.count("dwm.exe"));
}

}  // namespace
}  // namespace orvane
