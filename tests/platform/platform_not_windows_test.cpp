// The process-wide ports on a computer that is not Windows (no ORVANE_DESKTOP). The backend is
// chosen once per process, so this program holds a single test.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orvane {
namespace {

TEST(ProcessWidePorts, WithoutASessionThereIsNoWindows) {
  ::unsetenv("ORVANE_DESKTOP");
  EXPECT_FALSE(platform::is_windows());
  EXPECT_EQ(platform::system_name(), "Linux");

  EXPECT_EQ(platform::windows_port().foreground_window(), std::nullopt);
  EXPECT_FALSE(platform::windows_port().process_running(1));
  EXPECT_THROW(platform::windows_port().window_title(1), std::runtime_error);
  EXPECT_THROW(platform::windows_port().process_executable_name(1), std::runtime_error);
  EXPECT_THROW(platform::ui_automation_port().element_from_window(1), std::runtime_error);
  EXPECT_THROW(
      platform::registry_port().read_current_user_dword(
          "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", "AppsUseLightTheme"),
      std::runtime_error);
}

}  // namespace
}  // namespace orvane
