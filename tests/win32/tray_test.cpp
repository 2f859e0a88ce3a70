// The tray backend on the shell's notification area: the tray contract (tests/contract/
// tray_contract.h), seen through the popup menu a right click opens and acted on with the
// notifications the shell sends and the keys a person presses; and a screenshot of the icon on the
// screen, which a new image, the TaskbarCreated broadcast and the end of the session change.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "contract/tray_contract.h"
#include "platform/win32/command_line_win.h"
#include "platform/win32/tray_window_win.h"
#include "platform/win32/utf16.h"
#include "platform/win32/win32_backends.h"
#include "win32/support/desktop_support.h"
#include "win32/support/tray_support.h"

namespace orvane::win32 {
namespace {

using namespace std::chrono_literals;
using platform::TrayChange;
using platform::TrayMenuItem;

// Not a colour any desktop shows by itself.
constexpr COLORREF ICON_COLOUR = RGB(255, 0, 255);
// The contract's icons: far from both colours of the screenshot below.
constexpr COLORREF CONTRACT_COLOUR = RGB(255, 128, 0);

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

  HWND window() { return test::tray_window(name); }
  bool showing() { return window() != nullptr; }
  // No API reads an icon's tooltip back.
  std::optional<std::string> title() { return std::nullopt; }

  std::vector<contract::TrayShownItem> menu() {
    std::vector<contract::TrayShownItem> out;
    for (const auto& item : test::read_tray_menu(window()))
      out.push_back({item.text, item.enabled, item.is_default});
    return out;
  }

  void click_icon() {
    EXPECT_TRUE(test::click_tray_icon(window())) << "the tray's window did not take the click";
  }

  void pick(const std::string& text) {
    const std::string failure = test::pick_tray_menu_item(window(), text);
    EXPECT_EQ(failure, "") << "picking \"" << text << "\"";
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
    ended_ = false;
    loop_ = std::thread([this] {
      icon_->run();
      ended_ = true;
    });
    const std::wstring title = to_wide(name_);
    const HWND window =
        test::wait_for_window([&] { return ::FindWindowW(TRAY_WINDOW_CLASS, title.c_str()); }, 10s);
    EXPECT_NE(window, nullptr) << "the tray's window did not appear";
    return window;
  }

  // Whether run() returned within the limit, its window gone. When it did not, the loop is freed
  // by hand (its menu closed, the quit posted to its thread) so that the fault fails the test
  // instead of hanging it.
  bool loop_ended(HWND window) {
    const bool ended = test::wait_until([&] { return ended_.load(); }, 10s);
    if (!ended) {
      if (const HWND popup = test::visible_popup_menu(::GetCurrentProcessId()))
        test::close_tray_menu(popup);
      ::PostThreadMessageW(::GetWindowThreadProcessId(window, nullptr), WM_QUIT, 0, 0);
    }
    loop_.join();
    return ended && !::IsWindow(window);
  }

  test::TempFolder folder_;
  std::filesystem::path icon_file_;
  std::unique_ptr<platform::TrayPort> tray_ = make_tray();
  platform::TrayImagePtr image_;
  std::string name_;
  std::unique_ptr<platform::TrayIcon> icon_;
  std::thread loop_;
  std::atomic<bool> ended_{false};
};

// The icon as the notification area shows it on the screen: a screenshot of the desktop holds the
// icon's own colour where the notification area is (the whole screen where the system has no
// window of that name).
TEST_F(TrayTest, TheIconShowsOnTheScreen) {
  const HWND window = run_loop();
  ASSERT_NE(window, nullptr);
  const auto area = [] { return test::notification_area(); };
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

// A click that comes as the icon is being stopped, as when a person right-clicks again just after
// Quit, and a stop while the menu is open: no menu stays open, no action runs after the stop, and
// run() returns. A menu's own message loop must not keep the stop from the tray's loop.
TEST_F(TrayTest, TheLoopEndsWhateverClickComesWithTheStop) {
  const auto notify = [](HWND window, UINT mouse) {
    ::PostMessageW(window, TRAY_CALLBACK_MESSAGE, 1, MAKELPARAM(mouse, 1));
  };
  enum class Then {
    // The icon is clicked; its default item runs `in_action` on the tray's thread.
    click,
    // The menu is opened and the icon stopped from this thread while it is open.
    stop_with_menu_open,
    // Quit, which stops the icon, is picked from the menu; pick_tray_menu_item then right-clicks
    // as soon as the menu has gone, to wait for the action.
    pick_quit,
  };
  struct Case {
    const char* name;
    Then then;
    std::function<void(platform::TrayIcon&, HWND)> in_action = nullptr;
  };
  const std::vector<Case> cases = {
      {"a right click just after the stop", Then::click,
       [&](platform::TrayIcon& icon, HWND window) {
         icon.stop();
         notify(window, WM_RBUTTONUP);
       }},
      {"a right click just before the stop", Then::click,
       [&](platform::TrayIcon& icon, HWND window) {
         notify(window, WM_RBUTTONUP);
         icon.stop();
       }},
      {"a click on the icon just after the stop", Then::click,
       [&](platform::TrayIcon& icon, HWND window) {
         icon.stop();
         notify(window, WM_LBUTTONUP);
       }},
      {"a stop from another thread while the menu is open", Then::stop_with_menu_open},
      {"a right click as Quit's menu has gone", Then::pick_quit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    icon_ = tray_->create_icon(name_, image_);
    int default_runs = 0;
    HWND window = nullptr;
    // The case's part runs at the first click only: a click it posts must not start it again.
    icon_->update(
        {.menu = std::vector<TrayMenuItem>{{.text = "Act",
                                            .is_default = true,
                                            .action =
                                                [&] {
                                                  if (++default_runs == 1 && c.in_action)
                                                    c.in_action(*icon_, window);
                                                }},
                                           {.text = "Quit", .action = [&] { icon_->stop(); }}}});
    window = run_loop();
    ASSERT_NE(window, nullptr);
    switch (c.then) {
      case Then::click:
        EXPECT_TRUE(test::click_tray_icon(window));
        break;
      case Then::stop_with_menu_open:
        ASSERT_NE(test::open_tray_menu(window, 10s), nullptr) << "no menu opened";
        icon_->stop();
        break;
      case Then::pick_quit:
        EXPECT_EQ(test::pick_tray_menu_item(window, "Quit"), "");
        break;
    }
    EXPECT_TRUE(loop_ended(window)) << "run() did not return";
    EXPECT_EQ(test::visible_popup_menu(::GetCurrentProcessId()), nullptr) << "a menu stayed open";
    EXPECT_EQ(default_runs, c.then == Then::click ? 1 : 0);
  }
}

// The repository's own tray images, as the program shows them.
std::filesystem::path static_image(const char* name) {
  const std::string folder = std::string(ORVANE_SOURCE_DIR) + "/src/static/";
  // Under Wine the Linux file system is the drive Z:.
  return std::filesystem::path((test::running_under_wine() ? "Z:" : "") + folder + name);
}

// The tray of another process, as the program's end-to-end test meets orvane.exe's: its menu
// cannot be read through the menu's handle there, so it is read where the menu draws its texts,
// an item is picked by its text with the keys, and the icon is told by its image on the screen.
class TrayOfAnotherProcessTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::wstring program = (test::program_folder() / L"tray_host.exe").wstring();
    std::vector<std::string> args = {name_, static_image("Check.ico").string(),
                                     "-Status: Tracking...", "Stop", "Quit"};
    std::wstring line = command_line(program, args);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 nullptr, &startup, &process));
    ::CloseHandle(process.hThread);
    process_ = process.hProcess;
    tray_ = test::wait_for_window([&] { return test::tray_window(name_); }, 10s);
    ASSERT_NE(tray_, nullptr) << "tray_host.exe shows no tray icon";
  }
  void TearDown() override {
    if (!process_) return;
    ::TerminateProcess(process_, 1);
    ::WaitForSingleObject(process_, 10000);
    ::CloseHandle(process_);
  }

  const std::string name_ = "Orvane tray host " + std::to_string(::GetCurrentProcessId());
  HANDLE process_ = nullptr;
  HWND tray_ = nullptr;
};

TEST_F(TrayOfAnotherProcessTest, ItsIconIsToldFromTheOtherImagesOnTheScreen) {
  const auto score = [](const char* image) {
    const auto shot = test::capture_screen();
    const RECT area = test::notification_area();
    return test::find_drawn(
               shot, area,
               test::drawn_icon(static_image(image), test::background_colour(shot, area)))
        .score;
  };
  ASSERT_TRUE(test::wait_until([&] { return score("Check.ico") >= 0.9; }, 10s))
      << "the tracking icon is not in the notification area";
  EXPECT_LT(score("Cross.ico"), 0.9);
  EXPECT_LT(score("CheckWhite.ico"), 0.9);
}

TEST_F(TrayOfAnotherProcessTest, ItsMenuIsReadAsDrawnAndAnItemIsPickedByItsText) {
  using Items = std::vector<std::pair<std::string, bool>>;
  const auto shown = [&](const std::vector<std::string>& texts) {
    Items out;
    for (const auto& item : test::find_drawn_menu_items(tray_, texts))
      out.emplace_back(item.text, item.enabled);
    return out;
  };
  // In the order drawn, whatever the order asked; a text the menu does not have is not found.
  EXPECT_EQ(shown({"Quit", "Status: Tracking...", "Stop"}),
            (Items{{"Status: Tracking...", false}, {"Stop", true}, {"Quit", true}}));
  EXPECT_EQ(shown({"Start", "Quit"}), (Items{{"Quit", true}}));

  EXPECT_EQ(test::pick_tray_menu_item(tray_, "Start"), "no item \"Start\" in the menu");
  // A greyed item does nothing; Stop runs its action and the program goes on.
  EXPECT_EQ(test::pick_tray_menu_item(tray_, "Status: Tracking..."), "");
  EXPECT_EQ(test::pick_tray_menu_item(tray_, "Stop"), "");
  EXPECT_EQ(::WaitForSingleObject(process_, 1000), static_cast<DWORD>(WAIT_TIMEOUT));
  // Quit ends it with status 0.
  EXPECT_EQ(test::pick_tray_menu_item(tray_, "Quit"), "");
  ASSERT_EQ(::WaitForSingleObject(process_, 10000), WAIT_OBJECT_0) << "Quit did not end it";
  DWORD status = 1;
  ::GetExitCodeProcess(process_, &status);
  EXPECT_EQ(status, 0u);
}

}  // namespace
}  // namespace orvane::win32
