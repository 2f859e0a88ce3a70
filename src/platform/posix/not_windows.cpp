#include "platform/posix/not_windows.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace orvane::posix {
namespace {

using namespace platform;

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

class UnavailableVault final : public CredentialVault {
 public:
  std::optional<std::string> read(const std::string&, const std::string&) override { fail(); }
  void write(const std::string&, const std::string&, const std::string&) override { fail(); }
  bool remove(const std::string&, const std::string&) override { fail(); }

 private:
  [[noreturn]] static void fail() {
    throw VaultError(
        "No credential store on this system (the Windows Credential Manager is needed)");
  }
};

class UnavailableRuntime final : public AutomationRuntime {
 public:
  void initialize_apartment() override {}
  void uninitialize_apartment() override {}
  AutoObject get_active_object(const std::string&) override { fail(); }
  AutoObject create_object(const std::string&) override { fail(); }
  std::vector<std::string> running_object_names() override { fail(); }
  AutoObject bind_running_object(const std::string&) override { fail(); }

 private:
  [[noreturn]] static void fail() {
    throw AutomationError("COM automation is not available on this system");
  }
};

}  // namespace

std::unique_ptr<WindowsPort> make_no_windows() {
  return std::make_unique<NoWindows>();
}
std::unique_ptr<UiAutomationPort> make_no_ui_automation() {
  return std::make_unique<NoUiAutomation>();
}
std::unique_ptr<RegistryPort> make_no_registry() {
  return std::make_unique<NoRegistry>();
}
std::unique_ptr<CredentialVault> make_no_credential_vault() {
  return std::make_unique<UnavailableVault>();
}
std::unique_ptr<AutomationRuntime> make_no_automation_runtime() {
  return std::make_unique<UnavailableRuntime>();
}

}  // namespace orvane::posix
