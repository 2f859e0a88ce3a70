#pragma once

#include <string>

#include "platform/input_port.h"
#include "platform/registry_port.h"
#include "platform/ui_automation_port.h"
#include "platform/windows_port.h"

namespace orvane::platform {

// The process-wide ports, answered from the backends the composition root installed
// (platform/backends.h).

// Whether the program runs on Windows (or on a stand-in Windows session).
bool is_windows();
// The operating system's name as the program reports it: "Windows" on Windows and on a stand-in
// session, else the kernel's name ("Linux").
std::string system_name();

// The process-wide ports. They live until the process ends.
WindowsPort& windows_port();
UiAutomationPort& ui_automation_port();
RegistryPort& registry_port();
InputPort& input_port();

}  // namespace orvane::platform
