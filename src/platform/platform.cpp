#include "platform/platform.h"

#include <memory>
#include <optional>
#include <stdexcept>

#include "platform/standin/registry_standin.h"
#include "platform/standin/session.h"
#include "platform/standin/ui_automation_standin.h"
#include "platform/standin/windows_standin.h"

#if defined(_WIN32)
namespace orvane::win32 {
// The Windows backend (src/platform/win32/).
std::unique_ptr<platform::WindowsPort> make_windows_port();
std::unique_ptr<platform::UiAutomationPort> make_ui_automation_port();
std::unique_ptr<platform::RegistryPort> make_registry_port();
}  // namespace orvane::win32
#else
#include <sys/utsname.h>
#endif

namespace orvane::platform {
namespace {

// A computer that is not Windows: no window is ever in front and nothing else can be asked.
constexpr const char* NOT_WINDOWS = "not a Windows session";

class NoWindows final : public WindowsPort {
 public:
  std::optional<WindowHandle> foreground_window() override { return std::nullopt; }
  ProcessId window_process_id(WindowHandle) override { throw std::runtime_error(NOT_WINDOWS); }
  std::string window_title(WindowHandle) override { throw std::runtime_error(NOT_WINDOWS); }
  std::string process_executable_name(ProcessId) override { throw std::runtime_error(NOT_WINDOWS); }
  bool process_running(ProcessId) override { return false; }
};

class NoUiAutomation final : public UiAutomationPort {
 public:
  std::unique_ptr<UiaThreadScope> prepare_thread() override {
    return std::make_unique<UiaThreadScope>();
  }
  std::unique_ptr<UiaElement> element_from_window(WindowHandle) override {
    throw std::runtime_error(NOT_WINDOWS);
  }
};

class NoRegistry final : public RegistryPort {
 public:
  std::uint32_t read_current_user_dword(const std::string&, const std::string&) override {
    throw std::runtime_error(NOT_WINDOWS);
  }
};

struct Backends {
  bool windows = false;
  std::unique_ptr<WindowsPort> windows_port;
  std::unique_ptr<UiAutomationPort> ui_automation_port;
  std::unique_ptr<RegistryPort> registry_port;
};

Backends choose_backends() {
  Backends b;
#if defined(_WIN32)
  b.windows = true;
  b.windows_port = win32::make_windows_port();
  b.ui_automation_port = win32::make_ui_automation_port();
  b.registry_port = win32::make_registry_port();
#else
  if (auto session = standin::session_dir()) {
    b.windows = true;
    b.windows_port = std::make_unique<standin::StandinWindows>(*session);
    b.ui_automation_port = std::make_unique<standin::StandinUiAutomation>(*session);
    b.registry_port = std::make_unique<standin::StandinRegistry>(*session);
  } else {
    b.windows_port = std::make_unique<NoWindows>();
    b.ui_automation_port = std::make_unique<NoUiAutomation>();
    b.registry_port = std::make_unique<NoRegistry>();
  }
#endif
  return b;
}

// Never destroyed: daemon threads may still use the ports while the process ends.
Backends& backends() {
  static Backends* b = new Backends(choose_backends());
  return *b;
}

}  // namespace

bool is_windows() {
  return backends().windows;
}

std::string system_name() {
  if (is_windows()) return "Windows";
#if defined(_WIN32)
  return "Windows";
#else
  struct utsname u {};
  if (::uname(&u) != 0) return "unknown";
  return u.sysname;
#endif
}

WindowsPort& windows_port() {
  return *backends().windows_port;
}
UiAutomationPort& ui_automation_port() {
  return *backends().ui_automation_port;
}
RegistryPort& registry_port() {
  return *backends().registry_port;
}

}  // namespace orvane::platform
