// UI Automation through the system's client: an Edit control found by its exact Name below a
// window this test makes, and its Value. Wine does not implement UI Automation; there the tests
// are skipped and say so.
#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

#include "platform/win32/utf16.h"
#include "platform/win32/win32_backends.h"
#include "win32/support/desktop_support.h"

namespace orvane::win32 {
namespace {

using namespace std::chrono_literals;

class UiAutomationTest : public testing::Test {
 protected:
  // A window with a label and an Edit control, and this thread prepared for UI Automation.
  void make_window() {
    scope_ = port_->prepare_thread();
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = ::DefWindowProcW;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"OrvaneUiAutomationTest";
    ::RegisterClassW(&window_class);
    window_ = ::CreateWindowExW(0, window_class.lpszClassName, L"Browser",
                                WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 500, 200, nullptr,
                                nullptr, window_class.hInstance, nullptr);
    // An Edit control takes its accessible Name from the label before it.
    ::CreateWindowExW(0, L"STATIC", L"Address and search bar", WS_CHILD | WS_VISIBLE, 10, 10, 200,
                      20, window_, nullptr, nullptr, nullptr);
    edit_ = ::CreateWindowExW(0, L"EDIT", L"https://example.com/b\u00FCcher",
                              WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 40, 400, 24, window_, nullptr,
                              nullptr, nullptr);
  }

  void TearDown() override {
    if (window_) ::DestroyWindow(window_);
  }

  static bool skipped_under_wine() { return test::running_under_wine(); }

  std::unique_ptr<platform::UiAutomationPort> port_ = make_ui_automation_port();
  std::unique_ptr<platform::UiaThreadScope> scope_;
  HWND window_ = nullptr;
  HWND edit_ = nullptr;
};

#define SKIP_UNDER_WINE() \
  if (skipped_under_wine()) GTEST_SKIP() << "UI Automation is not implemented by Wine"

TEST_F(UiAutomationTest, FindsTheEditByItsExactNameAndReadsItsValue) {
  SKIP_UNDER_WINE();
  make_window();
  auto element = port_->element_from_window(reinterpret_cast<platform::WindowHandle>(window_));
  ASSERT_NE(element, nullptr);
  auto edit = element->find_first_edit("Address and search bar", 2s);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->value(),
            "https://example.com/b\xC3\xBC"
            "cher");
  // Another name, even one differing only in case, is not that control.
  EXPECT_EQ(element->find_first_edit("address and search bar", 0ms), nullptr);
}

TEST_F(UiAutomationTest, AnEditThatNeverAppearsEndsTheSearchAtItsLimit) {
  SKIP_UNDER_WINE();
  make_window();
  auto element = port_->element_from_window(reinterpret_cast<platform::WindowHandle>(window_));
  ASSERT_NE(element, nullptr);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(element->find_first_edit("No such field", 300ms), nullptr);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
}

// Needs no UI Automation client: it runs under Wine too.
TEST_F(UiAutomationTest, AnUnpreparedThreadIsRefused) {
  const auto desktop = reinterpret_cast<platform::WindowHandle>(::GetDesktopWindow());
  EXPECT_THROW(port_->element_from_window(desktop), std::runtime_error);
}

}  // namespace
}  // namespace orvane::win32
