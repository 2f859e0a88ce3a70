// The tray backend on the shell's notification area: the tray contract (tests/contract/
// tray_contract.h), seen through the popup menu a right click opens and acted on with the
// notifications the shell sends and the keys a person presses; and a screenshot of the icon on the
// screen, which a new image, the TaskbarCreated broadcast and the end of the session change.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "contract/tray_contract.h"
#include "platform/win32/tray_window_win.h"
#include "platform/win32/utf16.h"
#include "platform/win32/win32_backends.h"
#include "win32/support/desktop_support.h"

namespace orvane::win32 {
namespace {

using namespace std::chrono_literals;
using platform::TrayChange;
using platform::TrayMenuItem;

// Not a colour any desktop shows by itself.
constexpr COLORREF ICON_COLOUR = RGB(255, 0, 255);
// The contract's icons: far from both colours of the screenshot below.
constexpr COLORREF CONTRACT_COLOUR = RGB(255, 128, 0);
// Sent to a menu window, answers its menu.
constexpr UINT MN_GETHMENU_MESSAGE = 0x01E1;
// The id in the notifications the shell sends about the icon.
constexpr UINT ICON_ID = 1;

// The popup menu window of this process while it is visible, else null.
HWND visible_popup_menu() {
  const HWND popup = ::FindWindowW(L"#32768", nullptr);
  DWORD pid = 0;
  if (popup) ::GetWindowThreadProcessId(popup, &pid);
  return popup && ::IsWindowVisible(popup) && pid == ::GetCurrentProcessId() ? popup : nullptr;
}

// A menu text as the menu draws it: "&&" is an ampersand; a single '&' underlines the next
// character and is not drawn itself.
std::string drawn_text(const std::wstring& text) {
  std::wstring out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'&' && ++i == text.size()) break;
    out += text[i];
  }
  return to_utf8(out);
}

// The tray as the shell shows it to a person: the icon's menu is read from the popup that a right
// click opens, a click on the icon is the notification the shell sends, and an item is picked
// with the keys a person presses in the open menu.
struct Win32TrayBackend {
  test::TempFolder temp;
  const std::string name = "Orvane tray contract " + std::to_string(::GetCurrentProcessId()) + "-" +
                           testing::UnitTest::GetInstance()->current_test_info()->name();

  std::unique_ptr<platform::TrayPort> make() { return make_tray(); }
  std::string icon_name() { return name; }
  std::string icon_file() {
    const auto file = temp.path() / "contract.ico";
    test::write_solid_icon(file, CONTRACT_COLOUR);
    return file.string();
  }
  std::filesystem::path folder() { return temp.path(); }

  HWND window() { return ::FindWindowW(TRAY_WINDOW_CLASS, to_wide(name).c_str()); }
  bool showing() { return window() != nullptr; }
  // No API reads an icon's tooltip back.
  std::optional<std::string> title() { return std::nullopt; }

  std::vector<contract::TrayShownItem> menu() {
    const HWND popup = open_menu();
    if (!popup) return {};
    const HMENU menu = menu_of(popup);
    std::vector<contract::TrayShownItem> out;
    const UINT default_item = ::GetMenuDefaultItem(menu, TRUE, GMDI_USEDISABLED);
    for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
      const UINT at = static_cast<UINT>(i);
      wchar_t text[256];
      const int n = ::GetMenuStringW(menu, at, text, 256, MF_BYPOSITION);
      out.push_back({drawn_text(std::wstring(text, static_cast<std::size_t>(std::max(n, 0)))),
                     !(::GetMenuState(menu, at, MF_BYPOSITION) & MF_GRAYED), at == default_item});
    }
    close_menu(popup);
    return out;
  }

  void click_icon() {
    // Sent, not posted: it returns once the window procedure handled the click.
    DWORD_PTR answer = 0;
    EXPECT_TRUE(::SendMessageTimeoutW(window(), TRAY_CALLBACK_MESSAGE, ICON_ID,
                                      MAKELPARAM(WM_LBUTTONUP, ICON_ID), SMTO_NORMAL, 10000,
                                      &answer))
        << "the tray's window did not take the click";
  }

  void pick(const std::string& text) {
    const HWND popup = open_menu();
    ASSERT_NE(popup, nullptr) << "no popup menu appeared";
    const HMENU menu = menu_of(popup);
    int wanted = -1;
    for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
      wchar_t shown[256];
      const int n = ::GetMenuStringW(menu, static_cast<UINT>(i), shown, 256, MF_BYPOSITION);
      if (drawn_text(std::wstring(shown, static_cast<std::size_t>(std::max(n, 0)))) == text)
        wanted = i;
    }
    ASSERT_NE(wanted, -1) << "no item \"" << text << "\" in the menu";
    // Down from no selection is the first item; each press moves on by one.
    for (int pressed = 0; highlighted(menu) != wanted && pressed <= ::GetMenuItemCount(menu);
         ++pressed) {
      const int before = highlighted(menu);
      ::PostMessageW(popup, WM_KEYDOWN, VK_DOWN, 0);
      test::wait_until([&] { return highlighted(menu) != before; }, 2s);
    }
    if (highlighted(menu) == wanted) ::PostMessageW(popup, WM_KEYDOWN, VK_RETURN, 0);
    // Enter on a greyed item leaves the menu open.
    if (!test::wait_until([] { return visible_popup_menu() == nullptr; }, 1s)) close_menu(popup);
    // The menu's window goes before the picked item's action runs; the next right click is taken
    // only after the action returned.
    if (const HWND next = open_menu()) close_menu(next);
  }

 private:
  // Right-clicks the icon; the menu it opens, or null when the tray's window went away.
  HWND open_menu() {
    const HWND tray = window();
    if (!tray) return nullptr;
    ::PostMessageW(tray, TRAY_CALLBACK_MESSAGE, ICON_ID, MAKELPARAM(WM_RBUTTONUP, ICON_ID));
    HWND popup = nullptr;
    test::wait_until(
        [&] {
          popup = visible_popup_menu();
          return popup || !::IsWindow(tray);
        },
        10s);
    return popup;
  }
  static HMENU menu_of(HWND popup) {
    return reinterpret_cast<HMENU>(::SendMessageW(popup, MN_GETHMENU_MESSAGE, 0, 0));
  }
  static void close_menu(HWND popup) {
    ::PostMessageW(popup, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(test::wait_until([] { return visible_popup_menu() == nullptr; }, 10s))
        << "the menu did not close";
  }
  static int highlighted(HMENU menu) {
    for (int i = 0; i < ::GetMenuItemCount(menu); ++i)
      if (::GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_HILITE) return i;
    return -1;
  }
};

}  // namespace
}  // namespace orvane::win32

namespace orvane::contract {
INSTANTIATE_TYPED_TEST_SUITE_P(Win32, TrayContract, win32::Win32TrayBackend);
}  // namespace orvane::contract

namespace orvane::win32 {
namespace {

// A tray icon whose loop runs on a thread of its own, as the program's main thread runs it.
class TrayTest : public testing::Test {
 protected:
  void SetUp() override {
    icon_file_ = folder_.path() / "icon.ico";
    test::write_solid_icon(icon_file_, ICON_COLOUR);
    image_ = tray_->load_image(icon_file_.string());
    name_ = "Orvane tray test " + std::to_string(::GetCurrentProcessId()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name();
    icon_ = tray_->create_icon(name_, image_);
  }

  void TearDown() override {
    if (loop_.joinable()) {
      icon_->stop();
      loop_.join();
    }
  }

  // Starts the loop and waits for its window.
  HWND run_loop() {
    loop_ = std::thread([this] { icon_->run(); });
    const std::wstring title = to_wide(name_);
    const HWND window =
        test::wait_for_window([&] { return ::FindWindowW(TRAY_WINDOW_CLASS, title.c_str()); }, 10s);
    EXPECT_NE(window, nullptr) << "the tray's window did not appear";
    return window;
  }

  test::TempFolder folder_;
  std::filesystem::path icon_file_;
  std::unique_ptr<platform::TrayPort> tray_ = make_tray();
  platform::TrayImagePtr image_;
  std::string name_;
  std::unique_ptr<platform::TrayIcon> icon_;
  std::thread loop_;
};

// The icon as the notification area shows it on the screen: a screenshot of the desktop holds the
// icon's own colour where the notification area is (the whole screen where the system has no
// window of that name).
TEST_F(TrayTest, TheIconShowsOnTheScreen) {
  const HWND window = run_loop();
  ASSERT_NE(window, nullptr);
  const auto area = [] {
    RECT r{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    // Wine without a desktop of its own shows the icons in a window of its own; Windows in its
    // taskbar.
    HWND tray = ::FindWindowW(nullptr, L"Wine System Tray");
    if (!tray || !::IsWindowVisible(tray)) tray = ::FindWindowW(L"Shell_TrayWnd", nullptr);
    if (tray && ::IsWindowVisible(tray)) ::GetWindowRect(tray, &r);
    return r;
  };
  test::Screenshot shot;
  // The icon is drawn by the shell's own process a moment after it was added.
  const bool shown = test::wait_until(
      [&] {
        shot = test::capture_screen();
        return shot.count_near(area(), ICON_COLOUR, 8) >= 100;
      },
      10s);
  shot.save_bmp(test::program_folder() / "tray_screenshot.bmp");
  ASSERT_TRUE(shown) << "the icon's colour is not in the notification area; see "
                        "tray_screenshot.bmp";

  const auto showing = [&](COLORREF colour) {
    return test::wait_until(
        [&] { return test::capture_screen().count_near(area(), colour, 8) >= 100; }, 10s);
  };
  const auto gone = [&](COLORREF colour) {
    return test::wait_until(
        [&] { return test::capture_screen().count_near(area(), colour, 8) == 0; }, 10s);
  };
  // A new image posted from this thread replaces the old one on the screen.
  constexpr COLORREF SECOND_COLOUR = RGB(0, 255, 128);
  test::write_solid_icon(folder_.path() / "second.ico", SECOND_COLOUR);
  TrayChange change;
  change.image = tray_->load_image((folder_.path() / "second.ico").string());
  icon_->update(change);
  EXPECT_TRUE(showing(SECOND_COLOUR));
  EXPECT_TRUE(gone(ICON_COLOUR));

  // A taskbar that starts again knows no icons; the tray adds its own again when it hears so.
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = 1;
  ASSERT_TRUE(::Shell_NotifyIconW(NIM_DELETE, &data));
  ASSERT_TRUE(gone(SECOND_COLOUR));
  ::PostMessageW(window, ::RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(showing(SECOND_COLOUR)) << "the icon was not added again after TaskbarCreated";

  // At the end of the session the icon leaves the notification area.
  ::SendMessageW(window, WM_ENDSESSION, TRUE, 0);
  EXPECT_TRUE(gone(SECOND_COLOUR));
}

}  // namespace
}  // namespace orvane::win32
