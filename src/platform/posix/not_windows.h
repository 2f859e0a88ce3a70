#pragma once

// The ports of a computer that is not Windows and not a stand-in session: there is no window in
// front, and everything else that would need Windows fails with a message saying so.

#include <memory>

#include "platform/automation.h"
#include "platform/credential_vault.h"
#include "platform/input_port.h"
#include "platform/launcher.h"
#include "platform/message_box.h"
#include "platform/registry_port.h"
#include "platform/session_mutex.h"
#include "platform/tray.h"
#include "platform/ui_automation_port.h"
#include "platform/windows_port.h"

namespace orvane::posix {

std::unique_ptr<platform::WindowsPort> make_no_windows();
std::unique_ptr<platform::UiAutomationPort> make_no_ui_automation();
std::unique_ptr<platform::RegistryPort> make_no_registry();
// Fails every call with a VaultError, which keeps the tokens in memory for the run and nowhere
// else.
std::unique_ptr<platform::CredentialVault> make_no_credential_vault();
// Fails every call but the apartment's, as COM would on a computer without the applications.
std::unique_ptr<AutomationRuntime> make_no_automation_runtime();
// Answers `failed`: there are no named mutexes of a Windows logon here.
std::unique_ptr<platform::SessionMutexPort> make_no_session_mutex();
// Fails to load images and to create icons: there is no notification area.
std::unique_ptr<platform::TrayPort> make_no_tray();
// Fails to show any box.
std::unique_ptr<platform::MessageBoxPort> make_no_message_boxes();
// Cannot tell when the user last gave input.
std::unique_ptr<platform::InputPort> make_no_input();
// Fails to start programs and to open URLs (the system commands it would run are Windows ones);
// answers whether a file exists from the file system.
std::unique_ptr<platform::LauncherPort> make_no_launcher();

}  // namespace orvane::posix
