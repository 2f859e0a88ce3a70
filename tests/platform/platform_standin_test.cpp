// The process-wide ports on a stand-in session. The backend is chosen once per process, so this
// program holds a single test.
#include "platform/platform.h"

#include "platform/backends.h"

#include <gtest/gtest.h>

#include "platform/standin/ui_automation_standin.h"
#include "support/standin_session.h"

namespace orvane {
namespace {

TEST(ProcessWidePorts, OnAStandinSessionUseThatSession) {
  test::StandinSession session;
  session.export_environment();
  auto w = session.open_browser(77, "msedge.exe", "Start - Microsoft Edge",
                                "Address and search bar", "vantrel.com");
  session.set_registry_value("Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                             "AppsUseLightTheme", 1);

  EXPECT_TRUE(platform::is_windows());
  EXPECT_EQ(platform::system_name(), "Windows");
  EXPECT_EQ(&platform::windows_port(), &platform::windows_port());

  auto& windows = platform::windows_port();
  ASSERT_EQ(windows.foreground_window(), w);
  EXPECT_EQ(windows.process_executable_name(windows.window_process_id(w)), "msedge.exe");

  auto scope = platform::ui_automation_port().prepare_thread();
  EXPECT_TRUE(standin::StandinUiAutomation::thread_prepared());
  auto edit = platform::ui_automation_port().element_from_window(w)->find_first_edit(
      "Address and search bar", std::chrono::milliseconds(100));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->value(), "vantrel.com");

  EXPECT_EQ(
      platform::registry_port().read_current_user_dword(
          "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", "AppsUseLightTheme"),
      1u);

  // The ports of the tray shell act on the same session.
  auto& b = platform::process_backends();
  EXPECT_EQ(b.session_mutex->acquire("Local\\Probe").outcome, platform::MutexOutcome::acquired);
  EXPECT_TRUE(session.mutex_held("Local\\Probe"));
  b.launcher->open_url("https://example.com/");
  EXPECT_EQ(session.urls_opened(), std::vector<std::string>{"https://example.com/"});
  auto icon = b.tray->create_icon("Orvane", nullptr);
  ASSERT_TRUE(session.tray());
  EXPECT_EQ(session.tray()->title, "Orvane");
}

}  // namespace
}  // namespace orvane
