#pragma once

// The Windows backend of each port, made by backends_win.cpp and nowhere else.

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

namespace orvane::win32 {

std::unique_ptr<platform::WindowsPort> make_windows_port();
std::unique_ptr<platform::UiAutomationPort> make_ui_automation_port();
std::unique_ptr<platform::RegistryPort> make_registry_port();
// The Credential Manager.
std::unique_ptr<platform::CredentialVault> make_credential_vault();
// COM itself.
std::unique_ptr<AutomationRuntime> make_automation_runtime();
// CreateMutexW in the Local\ namespace.
std::unique_ptr<platform::SessionMutexPort> make_session_mutex();
// Shell_NotifyIconW with a hidden window's message loop and popup menus.
std::unique_ptr<platform::TrayPort> make_tray();
// MessageBoxW.
std::unique_ptr<platform::MessageBoxPort> make_message_boxes();
// GetLastInputInfo.
std::unique_ptr<platform::InputPort> make_input_port();
// CreateProcessW (CREATE_NO_WINDOW) and ShellExecuteW.
std::unique_ptr<platform::LauncherPort> make_launcher();

}  // namespace orvane::win32
