// Message boxes through MessageBoxW: the port's contract (tests/contract/), with each box found by
// its title, read from its controls and closed with OK; and a screenshot of each kind, checked for
// its icon's colour.
#include <gtest/gtest.h>
#include <windows.h>

#include <future>
#include <string>

#include "contract/message_box_contract.h"
#include "platform/win32/win32_backends.h"
#include "win32/support/desktop_support.h"
#include "win32/support/message_box_support.h"

namespace orvane {
namespace contract {
namespace {

struct Win32MessageBoxBackend {
  std::unique_ptr<platform::MessageBoxPort> make() { return win32::make_message_boxes(); }
  std::optional<ShownMessageBox> wait_for_box(const std::string& title) {
    const HWND box = win32::test::wait_for_message_box(title, std::chrono::seconds(10));
    if (!box) return std::nullopt;
    return ShownMessageBox{win32::test::message_box_kind(box), win32::test::message_box_title(box),
                           win32::test::message_box_text(box),
                           reinterpret_cast<std::intptr_t>(box)};
  }
  void close(const ShownMessageBox& box) { win32::test::press_ok(reinterpret_cast<HWND>(box.id)); }
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Win32, MessageBoxContract, Win32MessageBoxBackend);

}  // namespace contract

namespace win32 {
namespace {

using namespace std::chrono_literals;
using platform::MessageBoxKind;

struct BoxCase {
  MessageBoxKind kind;
  const char* name;
  // Whether a pixel belongs to the kind's icon: the red of the error sign, the yellow of the
  // warning sign.
  bool (*icon_pixel)(std::uint32_t rgb);
};

int red(std::uint32_t px) {
  return static_cast<int>((px >> 16) & 0xFF);
}
int green(std::uint32_t px) {
  return static_cast<int>((px >> 8) & 0xFF);
}
int blue(std::uint32_t px) {
  return static_cast<int>(px & 0xFF);
}

TEST(MessageBoxTest, EachKindShowsItsIconOnTheScreen) {
  const BoxCase cases[] = {
      {MessageBoxKind::error, "error",
       [](std::uint32_t px) { return red(px) > 160 && green(px) < 90 && blue(px) < 90; }},
      {MessageBoxKind::warning, "warning",
       [](std::uint32_t px) { return red(px) > 180 && green(px) > 150 && blue(px) < 90; }},
  };
  auto boxes = make_message_boxes();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string title = std::string("Orvane Screenshot \xE2\x80\x94 ") + c.name;
    auto shown = std::async(std::launch::async, [&] {
      boxes->show(c.kind, title, "Login process failed:\n\nPlease try again or contact support.");
    });
    const HWND box = test::wait_for_message_box(title, 10s);
    ASSERT_NE(box, nullptr) << "no message box appeared";

    RECT area{};
    ::GetWindowRect(box, &area);
    test::Screenshot shot;
    int icon_pixels = 0;
    // The box draws itself a moment after it appears.
    test::wait_until(
        [&] {
          shot = test::capture_screen();
          icon_pixels = 0;
          for (int y = std::max<int>(area.top, 0); y < std::min<int>(area.bottom, shot.height); ++y)
            for (int x = std::max<int>(area.left, 0); x < std::min<int>(area.right, shot.width);
                 ++x)
              if (c.icon_pixel(shot.at(x, y))) ++icon_pixels;
          return icon_pixels >= 40;
        },
        10s);
    shot.save_bmp(test::program_folder() / (std::string("message_box_") + c.name + ".bmp"));
    EXPECT_GE(icon_pixels, 40) << "the " << c.name << " icon is not on the screen; see message_box_"
                               << c.name << ".bmp";
    EXPECT_GT(shot.count_not_background(area), 200) << "the box looks blank";

    test::press_ok(box);
    ASSERT_EQ(shown.wait_for(10s), std::future_status::ready) << "show() did not return";
    shown.get();
  }
}

}  // namespace
}  // namespace win32
}  // namespace orvane
