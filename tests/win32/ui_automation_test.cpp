// The UI Automation contract (tests/contract/) through the system's client: real windows with
// labelled Edit controls and buttons, owned by a thread of their own with a message loop, as a
// browser's windows are, while the test's thread searches them. Wine does not implement UI
// Automation; there only the refusal of unprepared threads runs and the other cases say so.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <map>
#include <thread>

#include "contract/ui_automation_contract.h"
#include "platform/win32/utf16.h"
#include "platform/win32/win32_backends.h"
#include "win32/support/desktop_support.h"

namespace orvane::contract {
namespace {

// A thread with a message loop that owns the test's windows; run() does a piece of work there and
// waits for it.
class WindowThread {
 public:
  WindowThread() {
    std::promise<HWND> ready;
    thread_ = std::thread([&ready] {
      WNDCLASSW runner_class{};
      runner_class.lpfnWndProc = runner_procedure;
      runner_class.hInstance = ::GetModuleHandleW(nullptr);
      runner_class.lpszClassName = L"OrvaneUiaContractRunner";
      ::RegisterClassW(&runner_class);
      const HWND runner = ::CreateWindowExW(0, runner_class.lpszClassName, L"", 0, 0, 0, 0, 0,
                                            HWND_MESSAGE, nullptr, runner_class.hInstance, nullptr);
      ready.set_value(runner);
      MSG message;
      while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
      }
      ::DestroyWindow(runner);
    });
    runner_ = ready.get_future().get();
  }
  ~WindowThread() {
    run([] { ::PostQuitMessage(0); });
    thread_.join();
  }
  WindowThread(const WindowThread&) = delete;
  WindowThread& operator=(const WindowThread&) = delete;

  void run(const std::function<void()>& work) {
    ::SendMessageW(runner_, RUN_MESSAGE, 0, reinterpret_cast<LPARAM>(&work));
  }

 private:
  static constexpr UINT RUN_MESSAGE = WM_APP + 1;

  static LRESULT CALLBACK runner_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message != RUN_MESSAGE) return ::DefWindowProcW(window, message, w, l);
    (*reinterpret_cast<const std::function<void()>*>(l))();
    return 0;
  }

  std::thread thread_;
  HWND runner_ = nullptr;
};

HWND as_hwnd(platform::WindowHandle window) {
  return reinterpret_cast<HWND>(window);
}

struct Win32UiaBackend {
  WindowThread windows;
  // Each window's Edit controls by name, in the order made.
  std::map<HWND, std::vector<std::pair<std::string, HWND>>> edits;
  std::map<HWND, int> next_row;
  std::thread waiting_action;

  ~Win32UiaBackend() {
    if (waiting_action.joinable()) waiting_action.join();
    windows.run([this] {
      for (const auto& [window, _] : next_row) ::DestroyWindow(window);
    });
  }

  static const char* client_missing() {
    return win32::test::running_under_wine() ? "UI Automation is not implemented by Wine" : nullptr;
  }
  std::unique_ptr<platform::UiAutomationPort> make() { return win32::make_ui_automation_port(); }

  platform::WindowHandle open_window(const std::vector<UiaControl>& controls) {
    HWND window = nullptr;
    windows.run([&] {
      WNDCLASSW window_class{};
      window_class.lpfnWndProc = ::DefWindowProcW;
      window_class.hInstance = ::GetModuleHandleW(nullptr);
      window_class.lpszClassName = L"OrvaneUiaContractWindow";
      ::RegisterClassW(&window_class);
      window = ::CreateWindowExW(0, window_class.lpszClassName, L"Browser",
                                 WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 500, 300, nullptr,
                                 nullptr, window_class.hInstance, nullptr);
    });
    EXPECT_NE(window, nullptr) << "CreateWindowExW failed";
    next_row[window] = 0;
    for (const auto& control : controls)
      add_control(reinterpret_cast<platform::WindowHandle>(window), control);
    return reinterpret_cast<platform::WindowHandle>(window);
  }

  // An Edit control takes its accessible Name from the label made just before it; a button's is
  // its text.
  void add_control(platform::WindowHandle window, const UiaControl& control) {
    const HWND parent = as_hwnd(window);
    const int top = 10 + 30 * next_row[parent]++;
    const std::wstring name = win32::to_wide(control.name);
    windows.run([&] {
      if (control.type == UiaControl::Type::button) {
        ::CreateWindowExW(0, L"BUTTON", name.c_str(), WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10,
                          top, 200, 24, parent, nullptr, nullptr, nullptr);
        return;
      }
      ::CreateWindowExW(0, L"STATIC", name.c_str(), WS_CHILD | WS_VISIBLE, 10, top, 200, 20, parent,
                        nullptr, nullptr, nullptr);
      const HWND edit = ::CreateWindowExW(0, L"EDIT", win32::to_wide(control.value).c_str(),
                                          WS_CHILD | WS_VISIBLE | WS_BORDER, 220, top, 260, 24,
                                          parent, nullptr, nullptr, nullptr);
      edits[parent].emplace_back(control.name, edit);
    });
  }

  void set_edit(platform::WindowHandle window, const std::string& name, const std::string& value) {
    for (const auto& [edit_name, edit] : edits[as_hwnd(window)]) {
      if (edit_name != name) continue;
      const std::wstring text = win32::to_wide(value);
      windows.run([&] { ::SetWindowTextW(edit, text.c_str()); });
      return;
    }
    ADD_FAILURE() << "no Edit named " << name;
  }

  void close_window(platform::WindowHandle window) {
    const HWND closed = as_hwnd(window);
    windows.run([&] { ::DestroyWindow(closed); });
    next_row.erase(closed);
    edits.erase(closed);
  }

  // The search looks again every 100 ms; the action comes a few looks after it began.
  void while_next_search_waits(std::function<void()> action) {
    waiting_action = std::thread([action = std::move(action)] {
      std::this_thread::sleep_for(std::chrono::milliseconds(350));
      action();
    });
  }

  static std::chrono::nanoseconds now() {
    return std::chrono::steady_clock::now().time_since_epoch();
  }
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Win32, UiAutomationContract, Win32UiaBackend);

}  // namespace orvane::contract
