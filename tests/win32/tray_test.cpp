// The tray backend on the shell's notification area: the icon's menu as the system shows it, a
// click on the icon and on a menu item (the window messages a click produces, posted to the
// tray's hidden window), changes from other threads, the end of the loop, and a screenshot of the
// icon on the screen.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>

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
// Sent to a menu window, answers its menu.
constexpr UINT MN_GETHMENU_MESSAGE = 0x01E1;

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
    loop_ = std::thread([this] {
      tray_thread_ = ::GetCurrentThreadId();
      icon_->run();
    });
    const std::wstring title = to_wide(name_);
    const HWND window =
        test::wait_for_window([&] { return ::FindWindowW(TRAY_WINDOW_CLASS, title.c_str()); }, 10s);
    EXPECT_NE(window, nullptr) << "the tray's window did not appear";
    return window;
  }

  // What the shell posts when the user clicks the icon (or right-clicks it).
  static void click_icon(HWND window, UINT mouse_message = WM_LBUTTONUP) {
    ::PostMessageW(window, TRAY_CALLBACK_MESSAGE, 1, MAKELPARAM(mouse_message, 1));
  }

  // The popup menu window of this process, once it is visible.
  static HWND wait_for_popup_menu() {
    return test::wait_for_window(
        [] {
          const HWND popup = ::FindWindowW(L"#32768", nullptr);
          DWORD pid = 0;
          if (popup) ::GetWindowThreadProcessId(popup, &pid);
          return popup && ::IsWindowVisible(popup) && pid == ::GetCurrentProcessId() ? popup
                                                                                     : nullptr;
        },
        10s);
  }

  test::TempFolder folder_;
  std::filesystem::path icon_file_;
  std::unique_ptr<platform::TrayPort> tray_ = make_tray();
  platform::TrayImagePtr image_;
  std::string name_;
  std::unique_ptr<platform::TrayIcon> icon_;
  std::thread loop_;
  std::atomic<DWORD> tray_thread_{0};
};

TEST_F(TrayTest, AClickOnTheIconRunsTheEnabledDefaultItemOnTheTrayThread) {
  std::atomic<int> started{0};
  std::atomic<DWORD> ran_on{0};
  TrayChange change;
  change.menu = std::vector<TrayMenuItem>{
      {"Status: Tracking...", false, false, {}},
      {"Start", true, true,
       [&] {
         ran_on = ::GetCurrentThreadId();
         ++started;
       }},
      {"Quit", true, false, [&] { ADD_FAILURE() << "Quit ran"; }},
  };
  // Posted before the loop runs: in place when the icon first shows.
  icon_->update(change);
  const HWND window = run_loop();
  ASSERT_NE(window, nullptr);

  click_icon(window);
  ASSERT_TRUE(test::wait_until([&] { return started == 1; }, 5s));
  EXPECT_EQ(ran_on.load(), tray_thread_.load());

  // A default item that is disabled does nothing; neither does a menu without a default.
  std::atomic<int> disabled_ran{0};
  TrayChange disabled;
  disabled.menu =
      std::vector<TrayMenuItem>{{"Resume Tracking", false, true, [&] { ++disabled_ran; }}};
  icon_->update(disabled);
  click_icon(window);
  TrayChange no_default;
  no_default.menu = std::vector<TrayMenuItem>{{"Quit", true, false, [&] { ++disabled_ran; }}};
  icon_->update(no_default);
  click_icon(window);
  // The changes and clicks are handled in the order posted: a stop after them comes last.
  icon_->stop();
  loop_.join();
  EXPECT_EQ(disabled_ran, 0);
  EXPECT_EQ(started, 1);
}

TEST_F(TrayTest, TheContextMenuShowsTheItemsWithTheDefaultInBoldAndRunsTheOnePicked) {
  std::atomic<int> quit{0};
  TrayChange change;
  change.title = "Orvane \xE2\x80\x94 Not tracking";
  change.menu = std::vector<TrayMenuItem>{
      {"Login in progress...", false, false, {}},
      {"Resume Tracking", true, true, [] {}},
      {"Save & Quit", true, false, [&] { ++quit; }},
  };
  const HWND window = run_loop();
  ASSERT_NE(window, nullptr);
  // From another thread, after the loop started.
  icon_->update(change);

  click_icon(window, WM_RBUTTONUP);
  const HWND popup = wait_for_popup_menu();
  ASSERT_NE(popup, nullptr) << "no popup menu appeared";
  const auto menu = reinterpret_cast<HMENU>(::SendMessageW(popup, MN_GETHMENU_MESSAGE, 0, 0));
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(::GetMenuItemCount(menu), 3);
  const auto text_at = [&](int i) {
    wchar_t text[128];
    const int n = ::GetMenuStringW(menu, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
    return to_utf8(std::wstring_view(text, static_cast<std::size_t>(n)));
  };
  EXPECT_EQ(text_at(0), "Login in progress...");
  EXPECT_EQ(text_at(1), "Resume Tracking");
  // An ampersand is shown as itself, not taken for an access key.
  EXPECT_EQ(text_at(2), "Save && Quit");
  EXPECT_TRUE(::GetMenuState(menu, 0, MF_BYPOSITION) & MF_GRAYED);
  EXPECT_FALSE(::GetMenuState(menu, 1, MF_BYPOSITION) & MF_GRAYED);
  // The default item is the one drawn in bold.
  EXPECT_EQ(::GetMenuDefaultItem(menu, TRUE, 0), 1u);

  // The keys a user would press: up from no selection is the last item, then Enter.
  ::PostMessageW(popup, WM_KEYDOWN, VK_UP, 0);
  ::PostMessageW(popup, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_TRUE(test::wait_until([&] { return quit == 1; }, 5s));
}

TEST_F(TrayTest, StopFromAMenuActionEndsTheLoopAndLaterChangesAreDropped) {
  TrayChange change;
  change.menu = std::vector<TrayMenuItem>{{"Quit", true, true, [&] { icon_->stop(); }}};
  icon_->update(change);
  const HWND window = run_loop();
  ASSERT_NE(window, nullptr);
  click_icon(window);
  auto ended = std::async(std::launch::async, [&] { loop_.join(); });
  ASSERT_EQ(ended.wait_for(10s), std::future_status::ready) << "the loop did not end";
  EXPECT_FALSE(::IsWindow(window));
  TrayChange late;
  late.title = "too late";
  icon_->update(late);
}

TEST_F(TrayTest, StoppedBeforeItRunsTheLoopEndsAtOnce) {
  icon_->stop();
  auto ran = std::async(std::launch::async, [&] { icon_->run(); });
  EXPECT_EQ(ran.wait_for(10s), std::future_status::ready);
}

TEST_F(TrayTest, AnIconFileThatCannotBeLoadedIsNamed) {
  const auto missing = (folder_.path() / "missing.ico").string();
  try {
    tray_->load_image(missing);
    FAIL() << "loaded a missing file";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
  }
}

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
