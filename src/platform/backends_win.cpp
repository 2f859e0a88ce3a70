// Backends of a Windows build: the Windows API for every port. Nothing here reads the
// environment; the stand-in desktop is not part of a Windows build at all.
#include "platform/backends.h"
#include "platform/win32/win32_backends.h"

namespace orvane::platform {

Backends make_backends() {
  Backends b;
  b.windows = true;
  b.system_name = "Windows";
  b.windows_port = win32::make_windows_port();
  b.ui_automation_port = win32::make_ui_automation_port();
  b.registry_port = win32::make_registry_port();
  b.credential_vault = win32::make_credential_vault();
  b.automation_runtime = win32::make_automation_runtime();
  b.session_mutex = win32::make_session_mutex();
  b.tray = win32::make_tray();
  b.message_boxes = win32::make_message_boxes();
  b.launcher = win32::make_launcher();
  b.input_port = win32::make_input_port();
  return b;
}

std::unique_ptr<CredentialVault> make_credential_vault() {
  return win32::make_credential_vault();
}

}  // namespace orvane::platform
