#pragma once

// The one place that chooses the backend of every port. Each system has its own rules, in its own
// file; a build contains only its system's:
// - backends_win.cpp, a Windows build: the Windows API for every port, whatever the environment
//   holds (no variable can move the user's tokens out of the Credential Manager);
// - backends_posix.cpp, every other system: the stand-in desktop when ORVANE_DESKTOP names a
//   session folder, else a computer that is not Windows (no windows, no registry, no COM, no
//   credential store).

#include <memory>
#include <string>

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

namespace orvane::platform {

struct Backends {
  // Whether the program runs on Windows (or on a stand-in Windows session).
  bool windows = false;
  // The operating system's name as the program reports it: "Windows" on Windows and on a stand-in
  // session, else the kernel's name ("Linux").
  std::string system_name;
  std::unique_ptr<WindowsPort> windows_port;
  std::unique_ptr<UiAutomationPort> ui_automation_port;
  std::unique_ptr<RegistryPort> registry_port;
  std::unique_ptr<CredentialVault> credential_vault;
  std::unique_ptr<AutomationRuntime> automation_runtime;
  std::unique_ptr<SessionMutexPort> session_mutex;
  std::unique_ptr<TrayPort> tray;
  std::unique_ptr<MessageBoxPort> message_boxes;
  std::unique_ptr<LauncherPort> launcher;
  std::unique_ptr<InputPort> input_port;
};

// A fresh set of backends, chosen by this system's rules at the moment of the call.
Backends make_backends();

// The process's backends. The composition root (main(), a test program's main) hands the platform
// layer the factory that chooses them, before anything asks for a port; the first ask makes them
// (by the environment of that moment, as make_backends() chooses), and they are never destroyed
// (daemon threads may still use them while the process ends). The accessors windows_port(),
// credential_vault(), automation_runtime() ... answer from these: the libraries below the
// composition root never choose a backend themselves.
using BackendsFactory = Backends (*)();
void install_process_backends(BackendsFactory make);
// The process's backends, made at the first call. Asking before install_process_backends() is a
// fault of the program's assembly: it says so on the standard error stream and aborts.
Backends& process_backends();

}  // namespace orvane::platform
