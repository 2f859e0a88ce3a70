// Message boxes through MessageBoxW: the box blocks the thread that shows it until it is closed,
// shows the title, the text with its lines and the icon of its kind; a screenshot of each is
// taken and checked for the icon's colour.
#include <gtest/gtest.h>
#include <windows.h>

#include <future>
#include <string>
#include <vector>

#include "platform/win32/utf16.h"
#include "platform/win32/win32_backends.h"
#include "win32/support/desktop_support.h"

namespace orvane::win32 {
namespace {

using namespace std::chrono_literals;
using platform::MessageBoxKind;

std::vector<std::string> static_texts(HWND box) {
  std::vector<std::string> texts;
  ::EnumChildWindows(
      box,
      [](HWND child, LPARAM out) -> BOOL {
        wchar_t name[32];
        ::GetClassNameW(child, name, 32);
        if (::lstrcmpiW(name, L"Static") == 0) {
          wchar_t text[512];
          const int n = ::GetWindowTextW(child, text, 512);
          reinterpret_cast<std::vector<std::string>*>(out)->push_back(
              to_utf8(std::wstring_view(text, static_cast<std::size_t>(n))));
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&texts));
  return texts;
}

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

TEST(MessageBoxTest, TheBoxBlocksItsThreadAndShowsTitleTextAndIcon) {
  const BoxCase cases[] = {
      {MessageBoxKind::error, "error",
       [](std::uint32_t px) { return red(px) > 160 && green(px) < 90 && blue(px) < 90; }},
      {MessageBoxKind::warning, "warning",
       [](std::uint32_t px) { return red(px) > 180 && green(px) > 150 && blue(px) < 90; }},
  };
  auto boxes = make_message_boxes();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string title = std::string("Orvane Login Error \xE2\x80\x94 ") + c.name;
    const std::string text = "Login process failed:\n\nPlease try again or contact support.";
    auto shown = std::async(std::launch::async, [&] { boxes->show(c.kind, title, text); });

    const std::wstring wide_title = to_wide(title);
    const HWND box = test::wait_for_window(
        [&] {
          const HWND w = ::FindWindowW(L"#32770", wide_title.c_str());
          return w && ::IsWindowVisible(w) ? w : nullptr;
        },
        10s);
    ASSERT_NE(box, nullptr) << "no message box appeared";
    EXPECT_EQ(shown.wait_for(200ms), std::future_status::timeout) << "show() did not block";

    const auto texts = static_texts(box);
    EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end());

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

    // What a click on OK sends.
    ::SendMessageW(::GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    ASSERT_EQ(shown.wait_for(10s), std::future_status::ready) << "show() did not return";
    shown.get();
  }
}

}  // namespace
}  // namespace orvane::win32
