// The process-wide ports, answered from the backends that platform/backends.h chooses.
#include "platform/platform.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/automation.h"
#include "platform/backends.h"
#include "platform/credential_vault.h"

namespace orvane {
namespace platform {

namespace {

std::atomic<BackendsFactory> factory{nullptr};

}  // namespace

void install_process_backends(BackendsFactory make) {
  factory.store(make);
}

Backends& process_backends() {
  static Backends* backends = [] {
    const BackendsFactory make = factory.load();
    if (!make) {
      std::fputs("orvane: a port was asked for before the process's backends were installed\n",
                 stderr);
      std::abort();
    }
    return new Backends(make());
  }();
  return *backends;
}

bool is_windows() {
  return process_backends().windows;
}

std::string system_name() {
  return process_backends().system_name;
}

WindowsPort& windows_port() {
  return *process_backends().windows_port;
}
UiAutomationPort& ui_automation_port() {
  return *process_backends().ui_automation_port;
}
RegistryPort& registry_port() {
  return *process_backends().registry_port;
}
InputPort& input_port() {
  return *process_backends().input_port;
}
CredentialVault& credential_vault() {
  return *process_backends().credential_vault;
}

}  // namespace platform

AutomationRuntime& automation_runtime() {
  return *platform::process_backends().automation_runtime;
}

}  // namespace orvane
