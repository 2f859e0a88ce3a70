#pragma once

// The Windows backend of each port, made by backends_win.cpp and nowhere else.

#include <memory>

#include "platform/automation.h"
#include "platform/credential_vault.h"
#include "platform/registry_port.h"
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

}  // namespace orvane::win32
