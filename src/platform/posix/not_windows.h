#pragma once

// The ports of a computer that is not Windows and not a stand-in session: there is no window in
// front, and everything else that would need Windows fails with a message saying so.

#include <memory>

#include "platform/automation.h"
#include "platform/credential_vault.h"
#include "platform/registry_port.h"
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

}  // namespace orvane::posix
