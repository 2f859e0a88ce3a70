// The windows-and-processes port on the Windows API: a real window this test makes, this process
// and a child that has ended.
#include <gtest/gtest.h>
#include <windows.h>

#include <stdexcept>
#include <string>

#include "platform/win32/utf16.h"
#include "platform/win32/win32_backends.h"
#include "win32/support/desktop_support.h"

namespace orvane::win32 {
namespace {

using namespace std::chrono_literals;

// A visible top-level window of this thread with the given title, pumped while the test waits.
class TestWindow {
 public:
  explicit TestWindow(const std::wstring& title) {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = ::DefWindowProcW;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"OrvaneWindowsPortTest";
    ::RegisterClassW(&window_class);
    window_ = ::CreateWindowExW(0, window_class.lpszClassName, title.c_str(),
                                WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 200, nullptr,
                                nullptr, window_class.hInstance, nullptr);
  }
  ~TestWindow() { ::DestroyWindow(window_); }
  HWND get() const { return window_; }

  static void pump() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
  }

 private:
  HWND window_ = nullptr;
};

class WindowsPortTest : public testing::Test {
 protected:
  std::unique_ptr<platform::WindowsPort> port = make_windows_port();
};

TEST_F(WindowsPortTest, TheWindowInFrontWithItsProcessAndTitle) {
  // Outside the Basic Multilingual Plane too: the title crosses as UTF-16 surrogates.
  const std::string title =
      "Bericht \xC3\xBC"
      "ber Gr\xC3\xB6\xC3\x9F"
      "e \xF0\x9F\x93\x84 \xE2\x80\x94 Notepad";
  TestWindow window(to_wide(title));
  ASSERT_NE(window.get(), nullptr);
  ::SetForegroundWindow(window.get());
  const auto in_front = [&] {
    TestWindow::pump();
    return port->foreground_window() == reinterpret_cast<platform::WindowHandle>(window.get());
  };
  ASSERT_TRUE(test::wait_until(in_front, 5s)) << "the test's window never came to the front";

  const auto handle = reinterpret_cast<platform::WindowHandle>(window.get());
  EXPECT_EQ(port->window_process_id(handle), ::GetCurrentProcessId());
  EXPECT_EQ(port->window_title(handle), title);

  ::SetWindowTextW(window.get(), L"");
  EXPECT_EQ(port->window_title(handle), "");
  // Longer than the first buffer the backend reads into.
  const std::string long_title(1000, 'x');
  ::SetWindowTextW(window.get(), to_wide(long_title).c_str());
  EXPECT_EQ(port->window_title(handle), long_title);
}

TEST_F(WindowsPortTest, AWindowThatIsGoneIsAFailure) {
  HWND gone = nullptr;
  {
    TestWindow window(L"short-lived");
    gone = window.get();
  }
  const auto handle = reinterpret_cast<platform::WindowHandle>(gone);
  EXPECT_THROW(port->window_process_id(handle), std::runtime_error);
  EXPECT_THROW(port->window_title(handle), std::runtime_error);
}

TEST_F(WindowsPortTest, ExecutableNameOfThisProcessWithoutItsFolder) {
  wchar_t path[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  const std::wstring own(path, n);
  const std::string expected = to_utf8(own.substr(own.find_last_of(L"\\/") + 1));
  EXPECT_EQ(port->process_executable_name(::GetCurrentProcessId()), expected);
  EXPECT_TRUE(port->process_running(::GetCurrentProcessId()));
}

TEST_F(WindowsPortTest, AProcessThatEndedIsNotRunning) {
  // A child that ends at once: cmd.exe is part of every Windows and of Wine.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  std::wstring line = L"cmd.exe /c exit 3";
  ASSERT_TRUE(::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                               nullptr, nullptr, &startup, &child));
  const DWORD pid = child.dwProcessId;
  ASSERT_EQ(::WaitForSingleObject(child.hProcess, 10000), WAIT_OBJECT_0);
  ::CloseHandle(child.hThread);
  // While a handle is open the ended process keeps its id: it is not running, though.
  EXPECT_FALSE(port->process_running(pid));
  ::CloseHandle(child.hProcess);
  EXPECT_FALSE(port->process_running(pid));
  EXPECT_THROW(port->process_executable_name(0xFFFFFFF0u), std::runtime_error);
  EXPECT_FALSE(port->process_running(0xFFFFFFF0u));
}

}  // namespace
}  // namespace orvane::win32
