#include "win32/support/message_box_support.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/win32/utf16.h"
#include "win32/support/desktop_support.h"

namespace orvane::win32::test {
namespace {

bool is_static(HWND control) {
  wchar_t name[32];
  ::GetClassNameW(control, name, 32);
  return ::lstrcmpiW(name, L"Static") == 0;
}

bool shows_icon(HWND control) {
  return (::GetWindowLongW(control, GWL_STYLE) & SS_TYPEMASK) == SS_ICON;
}

std::string window_text(HWND window) {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  const int n = ::GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<std::size_t>(n));
  return to_utf8(text);
}

// The box's first Static control that shows an icon (or, with `icon` false, one that does not).
HWND static_control(HWND box, bool icon) {
  struct Search {
    bool icon;
    HWND found = nullptr;
  } search{icon};
  ::EnumChildWindows(
      box,
      [](HWND child, LPARAM data) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(data);
        if (!is_static(child) || shows_icon(child) != s.icon) return TRUE;
        s.found = child;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

constexpr int ICON_SIZE = 32;

// The icon drawn on white at one size, 0x00RRGGBB row by row, so icons loaded at other sizes or
// through other handles still compare.
std::vector<std::uint32_t> drawn(HICON icon) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = ICON_SIZE;
  info.bmiHeader.biHeight = -ICON_SIZE;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const HDC dc = ::CreateCompatibleDC(nullptr);
  const HBITMAP bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  std::vector<std::uint32_t> pixels(ICON_SIZE * ICON_SIZE, 0xFFFFFF);
  if (bitmap && bits) {
    const HGDIOBJ previous = ::SelectObject(dc, bitmap);
    auto* out = static_cast<std::uint32_t*>(bits);
    std::copy(pixels.begin(), pixels.end(), out);
    ::DrawIconEx(dc, 0, 0, icon, ICON_SIZE, ICON_SIZE, 0, nullptr, DI_NORMAL);
    ::GdiFlush();
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = out[i] & 0xFFFFFF;
    ::SelectObject(dc, previous);
    ::DeleteObject(bitmap);
  }
  ::DeleteDC(dc);
  return pixels;
}

long distance(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  long sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    for (int shift : {0, 8, 16})
      sum += std::abs(static_cast<int>((a[i] >> shift) & 0xFF) -
                      static_cast<int>((b[i] >> shift) & 0xFF));
  return sum;
}

}  // namespace

HWND wait_for_message_box(const std::string& title, std::chrono::milliseconds limit) {
  const std::wstring wide = to_wide(title);
  return wait_for_window(
      [&] {
        const HWND w = ::FindWindowW(L"#32770", wide.c_str());
        return w && ::IsWindowVisible(w) ? w : nullptr;
      },
      limit);
}

std::string message_box_title(HWND box) {
  return window_text(box);
}

std::string message_box_text(HWND box) {
  const HWND text = static_control(box, false);
  return text ? window_text(text) : std::string();
}

std::string message_box_kind(HWND box) {
  const HWND icon_control = static_control(box, true);
  if (!icon_control) return "";
  const auto icon = reinterpret_cast<HICON>(::SendMessageW(icon_control, STM_GETICON, 0, 0));
  if (!icon) return "";
  const auto shown = drawn(icon);
  const long from_error = distance(shown, drawn(::LoadIconW(nullptr, IDI_ERROR)));
  const long from_warning = distance(shown, drawn(::LoadIconW(nullptr, IDI_WARNING)));
  return from_error < from_warning ? "error" : from_warning < from_error ? "warning" : "";
}

void press_ok(HWND box) {
  ::SendMessageW(::GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
}

}  // namespace orvane::win32::test
