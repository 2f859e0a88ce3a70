// Backends of every system but Windows: the stand-in desktop when ORVANE_DESKTOP names a session,
// else a computer that is not Windows.
#include <sys/utsname.h>

#include "platform/backends.h"
#include "platform/posix/not_windows.h"
#include "platform/standin/automation.h"
#include "platform/standin/credential_vault.h"
#include "platform/standin/input_standin.h"
#include "platform/standin/launcher_standin.h"
#include "platform/standin/message_box_standin.h"
#include "platform/standin/registry_standin.h"
#include "platform/standin/session.h"
#include "platform/standin/session_mutex_standin.h"
#include "platform/standin/tray_standin.h"
#include "platform/standin/ui_automation_standin.h"
#include "platform/standin/windows_standin.h"

namespace orvane::platform {
namespace {

std::string kernel_name() {
  struct utsname u {};
  if (::uname(&u) != 0) return "unknown";
  return u.sysname;
}

}  // namespace

Backends make_backends() {
  Backends b;
  if (const auto session = standin::session_dir()) {
    b.windows = true;
    b.system_name = "Windows";
    b.windows_port = std::make_unique<standin::StandinWindows>(*session);
    b.ui_automation_port = std::make_unique<standin::StandinUiAutomation>(*session);
    b.registry_port = std::make_unique<standin::StandinRegistry>(*session);
    b.credential_vault = std::make_unique<standin::StandinCredentialVault>(*session);
    b.automation_runtime = std::make_unique<standin::StandinAutomationRuntime>(*session);
    b.session_mutex = std::make_unique<standin::StandinSessionMutex>(*session);
    b.tray = std::make_unique<standin::StandinTray>(*session);
    b.message_boxes = std::make_unique<standin::StandinMessageBoxes>(*session);
    b.launcher = std::make_unique<standin::StandinLauncher>(*session);
    b.input_port = std::make_unique<standin::StandinInput>(*session);
  } else {
    b.windows = false;
    b.system_name = kernel_name();
    b.windows_port = posix::make_no_windows();
    b.ui_automation_port = posix::make_no_ui_automation();
    b.registry_port = posix::make_no_registry();
    b.credential_vault = posix::make_no_credential_vault();
    b.automation_runtime = posix::make_no_automation_runtime();
    b.session_mutex = posix::make_no_session_mutex();
    b.tray = posix::make_no_tray();
    b.message_boxes = posix::make_no_message_boxes();
    b.launcher = posix::make_no_launcher();
    b.input_port = posix::make_no_input();
  }
  return b;
}

std::unique_ptr<CredentialVault> make_credential_vault() {
  return std::move(make_backends().credential_vault);
}

}  // namespace orvane::platform
