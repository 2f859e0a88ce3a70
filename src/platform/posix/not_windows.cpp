#include "platform/posix/not_windows.h"

#include <filesystem>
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

class NoSessionMutex final : public SessionMutexPort {
 public:
  MutexAcquisition acquire(const std::string&) override {
    return {MutexOutcome::failed, "named mutexes need a Windows session"};
  }
};

class NoTray final : public TrayPort {
 public:
  TrayImagePtr load_image(const std::string&) override { fail(); }
  std::unique_ptr<TrayIcon> create_icon(const std::string&, TrayImagePtr) override { fail(); }

 private:
  [[noreturn]] static void fail() {
    throw std::runtime_error("no notification area: not a Windows session");
  }
};

class NoMessageBoxes final : public MessageBoxPort {
 public:
  void show(MessageBoxKind, const std::string&, const std::string&) override {
    throw std::runtime_error("no message boxes: not a Windows session");
  }
};

// Nobody's input can be seen here, so none is ever missed.
class NoInput final : public InputPort {
 public:
  std::optional<std::chrono::milliseconds> time_since_last_input() override { return std::nullopt; }
};

class NoLauncher final : public LauncherPort {
 public:
  void start_program(const std::string& path, const std::vector<std::string>&) override {
    throw std::runtime_error("cannot start " + path + ": not a Windows session");
  }
  void open_url(const std::string&) override {
    throw std::runtime_error("no default browser: not a Windows session");
  }
  bool file_exists(const std::string& path) override {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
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

std::unique_ptr<SessionMutexPort> make_no_session_mutex() {
  return std::make_unique<NoSessionMutex>();
}
std::unique_ptr<TrayPort> make_no_tray() {
  return std::make_unique<NoTray>();
}
std::unique_ptr<MessageBoxPort> make_no_message_boxes() {
  return std::make_unique<NoMessageBoxes>();
}
std::unique_ptr<InputPort> make_no_input() {
  return std::make_unique<NoInput>();
}
std::unique_ptr<LauncherPort> make_no_launcher() {
  return std::make_unique<NoLauncher>();
}

}  // namespace orvane::posix
