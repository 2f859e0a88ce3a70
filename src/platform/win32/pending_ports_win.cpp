// Placeholders for the Windows backends of the ports that are built elsewhere (windows and
// processes, UI Automation, COM, tray, message boxes, launcher), so that the backend links until
// they arrive. Each answers no port at all. This file goes when those backends are in the tree.
#include "platform/win32/win32_backends.h"

namespace orvane::win32 {

std::unique_ptr<platform::WindowsPort> make_windows_port() {
  return nullptr;
}
std::unique_ptr<platform::UiAutomationPort> make_ui_automation_port() {
  return nullptr;
}
std::unique_ptr<AutomationRuntime> make_automation_runtime() {
  return nullptr;
}
std::unique_ptr<platform::TrayPort> make_tray() {
  return nullptr;
}
std::unique_ptr<platform::MessageBoxPort> make_message_boxes() {
  return nullptr;
}
std::unique_ptr<platform::LauncherPort> make_launcher() {
  return nullptr;
}

}  // namespace orvane::win32
