// The process-wide ports on a computer that is not Windows (no ORVANE_DESKTOP). The backend is
// chosen once per process, so this program holds a single test.
#include "platform/platform.h"

#include "platform/backends.h"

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

  auto& b = platform::process_backends();
  const auto mutex = b.session_mutex->acquire("Local\\OrvaneDesktopApp_SingleInstance_Mutex");
  EXPECT_EQ(mutex.outcome, platform::MutexOutcome::failed);
  EXPECT_FALSE(mutex.error.empty());
  EXPECT_THROW(b.tray->load_image("/dev/null"), std::runtime_error);
  EXPECT_THROW(b.tray->create_icon("Orvane", nullptr), std::runtime_error);
  EXPECT_THROW(b.message_boxes->show(platform::MessageBoxKind::error, "t", "x"),
               std::runtime_error);
  EXPECT_THROW(b.launcher->start_program("taskkill", {"/f", "/im", "Orvane.exe"}),
               std::runtime_error);
  EXPECT_THROW(b.launcher->open_url("https://example.com/"), std::runtime_error);
  EXPECT_TRUE(b.launcher->file_exists("/proc/self/exe"));
  EXPECT_FALSE(b.launcher->file_exists("/no/such/file"));
}

}  // namespace
}  // namespace orvane
