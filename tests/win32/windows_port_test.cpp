// The windows-and-processes contract (tests/contract/windows_contract.h) on the Windows API: real
// windows this test makes and brings to the front, this process, and a cmd.exe child that ended.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "contract/windows_contract.h"
#include "platform/win32/utf16.h"
#include "platform/win32/win32_backends.h"
#include "win32/support/desktop_support.h"
#include "win32/support/ready_program.h"

namespace orvane::contract {
namespace {

using namespace std::chrono_literals;

// A visible top-level window of this thread with the given title.
class TestWindow {
 public:
  explicit TestWindow(const std::string& title) {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = ::DefWindowProcW;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"OrvaneWindowsContract";
    ::RegisterClassW(&window_class);  // fails harmlessly once the class exists
    window_ = ::CreateWindowExW(0, window_class.lpszClassName, win32::to_wide(title).c_str(),
                                WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 200, nullptr,
                                nullptr, window_class.hInstance, nullptr);
  }
  ~TestWindow() {
    if (window_) ::DestroyWindow(window_);
  }
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;
  HWND get() const { return window_; }

 private:
  HWND window_ = nullptr;
};

HWND to_hwnd(platform::WindowHandle window) {
  return reinterpret_cast<HWND>(window);
}

// The window manager answers this thread's windows through its messages.
void pump_messages() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
}

struct Win32WindowsBackend {
  std::vector<std::unique_ptr<TestWindow>> windows;
  std::vector<PROCESS_INFORMATION> children;

  ~Win32WindowsBackend() {
    for (const auto& child : children) ::CloseHandle(child.hProcess);
  }

  std::unique_ptr<platform::WindowsPort> make() { return win32::make_windows_port(); }

  platform::WindowHandle open_window(const std::string& title) {
    windows.push_back(std::make_unique<TestWindow>(title));
    const HWND window = windows.back()->get();
    EXPECT_NE(window, nullptr) << "CreateWindowExW failed";
    const auto handle = reinterpret_cast<platform::WindowHandle>(window);
    bring_to_front(handle);
    return handle;
  }

  void bring_to_front(platform::WindowHandle window) {
    ::SetForegroundWindow(to_hwnd(window));
    const bool in_front = win32::test::wait_until(
        [&] {
          pump_messages();
          return ::GetForegroundWindow() == to_hwnd(window);
        },
        5s);
    EXPECT_TRUE(in_front) << "the test's window never came to the front";
  }

  void set_title(platform::WindowHandle window, const std::string& title) {
    EXPECT_TRUE(::SetWindowTextW(to_hwnd(window), win32::to_wide(title).c_str()));
  }

  void close_window(platform::WindowHandle window) {
    std::erase_if(windows, [&](const auto& w) { return w->get() == to_hwnd(window); });
    pump_messages();
  }

  platform::ProcessId own_process() { return ::GetCurrentProcessId(); }

  std::string own_executable_name() {
    wchar_t path[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring own(path, n);
    return win32::to_utf8(own.substr(own.find_last_of(L"\\/") + 1));
  }

  // A child that ends at once (cmd.exe is part of every Windows and of Wine); its process handle
  // stays open until release_process.
  platform::ProcessId ended_process() {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    std::wstring line = L"cmd.exe /c exit 3";
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                          nullptr, &startup, &child)) {
      ADD_FAILURE() << "cmd.exe did not start";
      return 0;
    }
    ::CloseHandle(child.hThread);
    EXPECT_EQ(::WaitForSingleObject(child.hProcess, 10000), WAIT_OBJECT_0) << "cmd.exe never ended";
    children.push_back(child);
    return child.dwProcessId;
  }

  void release_process(platform::ProcessId pid) {
    std::erase_if(children, [&](const PROCESS_INFORMATION& child) {
      if (child.dwProcessId != pid) return false;
      ::CloseHandle(child.hProcess);
      return true;
    });
  }

  // The system hands out ids far below this one.
  platform::ProcessId unknown_process() { return 0xFFFFFFF0u; }
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Win32, WindowsContract, Win32WindowsBackend);

}  // namespace orvane::contract

namespace orvane::win32 {
namespace {

using namespace std::chrono_literals;

// The window host copied under an application's executable name, as the program's end-to-end
// test copies it: its window in front belongs, to the windows port, to a process of that name,
// which is how the trackers tell the application.
TEST(WindowHostTest, ItsWindowInFrontBelongsToAProcessOfTheCopysName) {
  const auto port = make_windows_port();
  for (const char* name : {"WINWORD.EXE", "Acrobat.exe"}) {
    SCOPED_TRACE(name);
    test::TempFolder folder;
    const auto copy = folder.path() / name;
    std::filesystem::copy_file(test::program_folder() / "window_host.exe", copy);
    const std::string title = std::string("Report.docx - ") + name;
    test::ReadyProgram host(copy.wstring(), {to_wide(title)}, 10s);
    ASSERT_TRUE(host.ready()) << host.failure();
    const HWND window = ::FindWindowW(L"OrvaneWindowHost", to_wide(title).c_str());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(test::bring_to_front(window, 5s));

    const auto front = port->foreground_window();
    ASSERT_TRUE(front.has_value());
    EXPECT_EQ(*front, reinterpret_cast<platform::WindowHandle>(window));
    EXPECT_EQ(port->window_title(*front), title);
    const auto pid = port->window_process_id(*front);
    EXPECT_EQ(pid, ::GetProcessId(host.process()));
    EXPECT_EQ(port->process_executable_name(pid), name);
    host.end();
  }
}

}  // namespace
}  // namespace orvane::win32
