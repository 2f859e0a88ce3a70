// The window manager and the process table through the Windows API.
#include <windows.h>

#include <stdexcept>
#include <string>

#include "platform/win32/system_message_win.h"
#include "platform/win32/utf16.h"
#include "platform/win32/win32_backends.h"

namespace orvane::win32 {
namespace {

using platform::ProcessId;
using platform::WindowHandle;

HWND to_hwnd(WindowHandle window) {
  return reinterpret_cast<HWND>(window);
}

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + last_error_message());
}

// Closes a process handle at the end of a scope.
class ProcessHandle {
 public:
  explicit ProcessHandle(HANDLE h) : h_(h) {}
  ~ProcessHandle() {
    if (h_) ::CloseHandle(h_);
  }
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

class Win32WindowsPort final : public platform::WindowsPort {
 public:
  std::optional<WindowHandle> foreground_window() override {
    const HWND window = ::GetForegroundWindow();
    if (!window) return std::nullopt;
    return reinterpret_cast<WindowHandle>(window);
  }

  ProcessId window_process_id(WindowHandle window) override {
    DWORD pid = 0;
    if (::GetWindowThreadProcessId(to_hwnd(window), &pid) == 0)
      fail("GetWindowThreadProcessId(" + std::to_string(window) + ")");
    return pid;
  }

  std::string window_title(WindowHandle window) override {
    const HWND hwnd = to_hwnd(window);
    // GetWindowTextW answers 0 both for an empty title and for a failure; only the last error
    // tells them apart.
    if (!::IsWindow(hwnd)) {
      ::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      fail("GetWindowTextW(" + std::to_string(window) + ")");
    }
    std::wstring text(256, L'\0');
    for (;;) {
      ::SetLastError(ERROR_SUCCESS);
      const int n = ::GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()));
      if (n == 0 && ::GetLastError() != ERROR_SUCCESS)
        fail("GetWindowTextW(" + std::to_string(window) + ")");
      // A full buffer may mean the title was cut short: read again with a larger one.
      if (static_cast<std::size_t>(n) + 1 < text.size()) {
        text.resize(static_cast<std::size_t>(n));
        return to_utf8(text);
      }
      text.resize(text.size() * 2);
    }
  }

  std::string process_executable_name(ProcessId pid) override {
    ProcessHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.get()) fail("OpenProcess(" + std::to_string(pid) + ")");
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
      DWORD size = static_cast<DWORD>(path.size());
      if (::QueryFullProcessImageNameW(process.get(), 0, path.data(), &size)) {
        path.resize(size);
        break;
      }
      if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || path.size() > 32768)
        fail("QueryFullProcessImageNameW(" + std::to_string(pid) + ")");
      path.resize(path.size() * 2);
    }
    const std::size_t slash = path.find_last_of(L"\\/");
    return to_utf8(slash == std::wstring::npos ? path : path.substr(slash + 1));
  }

  bool process_running(ProcessId pid) override {
    ProcessHandle process(
        ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.get()) {
      // A process we may not open exists all the same.
      return ::GetLastError() == ERROR_ACCESS_DENIED;
    }
    return ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
  }
};

}  // namespace

std::unique_ptr<platform::WindowsPort> make_windows_port() {
  return std::make_unique<Win32WindowsPort>();
}

}  // namespace orvane::win32
