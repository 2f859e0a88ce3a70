#include "win32/support/desktop_support.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <thread>

namespace orvane::win32::test {

bool running_under_wine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TempFolder::TempFolder() {
  std::random_device random;
  path_ =
      std::filesystem::temp_directory_path() /
      ("orvane-test-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(random()));
  std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path program_folder() {
  wchar_t buffer[MAX_PATH * 4];
  const DWORD n = ::GetModuleFileNameW(nullptr, buffer, MAX_PATH * 4);
  return std::filesystem::path(std::wstring(buffer, n)).parent_path();
}

namespace {

template <class T>
void put(std::string& out, T value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

}  // namespace

void write_solid_icon(const std::filesystem::path& file, COLORREF colour) {
  constexpr int SIZE = 16;
  std::string image;
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = SIZE;
  header.biHeight = SIZE * 2;  // the colours and the mask
  header.biPlanes = 1;
  header.biBitCount = 32;
  put(image, header);
  for (int i = 0; i < SIZE * SIZE; ++i) {
    put(image, static_cast<std::uint8_t>(GetBValue(colour)));
    put(image, static_cast<std::uint8_t>(GetGValue(colour)));
    put(image, static_cast<std::uint8_t>(GetRValue(colour)));
    put(image, static_cast<std::uint8_t>(0xFF));
  }
  // The mask: rows of 32 bits, all clear (opaque).
  image.append(SIZE * 4, '\0');

  std::string out;
  put(out, static_cast<std::uint16_t>(0));  // reserved
  put(out, static_cast<std::uint16_t>(1));  // an icon
  put(out, static_cast<std::uint16_t>(1));  // one image
  put(out, static_cast<std::uint8_t>(SIZE));
  put(out, static_cast<std::uint8_t>(SIZE));
  put(out, static_cast<std::uint8_t>(0));  // colours in a palette
  put(out, static_cast<std::uint8_t>(0));
  put(out, static_cast<std::uint16_t>(1));   // planes
  put(out, static_cast<std::uint16_t>(32));  // bits per pixel
  put(out, static_cast<std::uint32_t>(image.size()));
  put(out, static_cast<std::uint32_t>(6 + 16));
  out += image;
  std::ofstream(file, std::ios::binary).write(out.data(), static_cast<std::streamsize>(out.size()));
}

HWND wait_for_window(const std::function<HWND()>& found, std::chrono::milliseconds limit) {
  HWND window = nullptr;
  wait_until([&] { return (window = found()) != nullptr; }, limit);
  return window;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool bring_to_front(HWND window, std::chrono::milliseconds limit) {
  if (::IsIconic(window)) ::ShowWindow(window, SW_RESTORE);
  return wait_until(
      [&] {
        if (::GetForegroundWindow() == window) return true;
        ::SetForegroundWindow(window);
        return ::GetForegroundWindow() == window;
      },
      limit);
}

Screenshot capture_screen() {
  Screenshot shot;
  shot.width = ::GetSystemMetrics(SM_CXSCREEN);
  shot.height = ::GetSystemMetrics(SM_CYSCREEN);
  const HDC screen = ::GetDC(nullptr);
  const HDC memory = ::CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = shot.width;
  info.bmiHeader.biHeight = -shot.height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  const HBITMAP bitmap = ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HGDIOBJ old = ::SelectObject(memory, bitmap);
  const BOOL copied =
      ::BitBlt(memory, 0, 0, shot.width, shot.height, screen, 0, 0, SRCCOPY | CAPTUREBLT);
  ::GdiFlush();
  if (copied && bits) {
    const auto* p = static_cast<const std::uint32_t*>(bits);
    shot.pixels.assign(p, p + static_cast<std::size_t>(shot.width) * shot.height);
    for (auto& px : shot.pixels) px &= 0x00FFFFFF;
  }
  ::SelectObject(memory, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  if (!copied) throw std::runtime_error("BitBlt from the screen failed");
  return shot;
}

namespace {

RECT clipped(const RECT& area, int width, int height) {
  return RECT{std::max<LONG>(area.left, 0), std::max<LONG>(area.top, 0),
              std::min<LONG>(area.right, width), std::min<LONG>(area.bottom, height)};
}

}  // namespace

int Screenshot::count_near(const RECT& area, COLORREF colour, int tolerance) const {
  const RECT r = clipped(area, width, height);
  int n = 0;
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) {
      const std::uint32_t px = at(x, y);
      const int red = static_cast<int>((px >> 16) & 0xFF),
                green = static_cast<int>((px >> 8) & 0xFF), blue = static_cast<int>(px & 0xFF);
      if (std::abs(red - GetRValue(colour)) <= tolerance &&
          std::abs(green - GetGValue(colour)) <= tolerance &&
          std::abs(blue - GetBValue(colour)) <= tolerance)
        ++n;
    }
  }
  return n;
}

int Screenshot::count_not_background(const RECT& area) const {
  const RECT r = clipped(area, width, height);
  std::map<std::uint32_t, int> counts;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) ++counts[at(x, y)];
  int total = 0, most = 0;
  for (const auto& [colour, n] : counts) {
    total += n;
    most = std::max(most, n);
  }
  return total - most;
}

void Screenshot::save_bmp(const std::filesystem::path& file) const {
  const int row = (width * 3 + 3) / 4 * 4;
  std::string out;
  BITMAPFILEHEADER file_header{};
  file_header.bfType = 0x4D42;  // "BM"
  file_header.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
  file_header.bfSize = file_header.bfOffBits + static_cast<DWORD>(row * height);
  put(out, file_header);
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;  // bottom row first
  header.biPlanes = 1;
  header.biBitCount = 24;
  put(out, header);
  for (int y = height - 1; y >= 0; --y) {
    std::string line(static_cast<std::size_t>(row), '\0');
    for (int x = 0; x < width; ++x) {
      const std::uint32_t px = at(x, y);
      line[static_cast<std::size_t>(x * 3)] = static_cast<char>(px & 0xFF);
      line[static_cast<std::size_t>(x * 3 + 1)] = static_cast<char>((px >> 8) & 0xFF);
      line[static_cast<std::size_t>(x * 3 + 2)] = static_cast<char>((px >> 16) & 0xFF);
    }
    out += line;
  }
  std::ofstream(file, std::ios::binary).write(out.data(), static_cast<std::streamsize>(out.size()));
}

namespace {

int channel_distance(std::uint32_t a, std::uint32_t b) {
  int most = 0;
  for (int shift : {0, 8, 16})
    most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xFF) -
                                   static_cast<int>((b >> shift) & 0xFF)));
  return most;
}

std::uint32_t rgb_of(COLORREF colour) {
  return (static_cast<std::uint32_t>(GetRValue(colour)) << 16) |
         (static_cast<std::uint32_t>(GetGValue(colour)) << 8) | GetBValue(colour);
}

// Draws with `draw` into a fresh image of that size filled with `background`.
template <class Draw>
DrawnImage drawn_image(int width, int height, std::uint32_t background, Draw&& draw) {
  DrawnImage out;
  out.width = width;
  out.height = height;
  out.background = background;
  const HDC screen = ::GetDC(nullptr);
  const HDC memory = ::CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  const HBITMAP bitmap = ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HGDIOBJ old = ::SelectObject(memory, bitmap);
  auto* p = static_cast<std::uint32_t*>(bits);
  std::fill(p, p + width * height, background);
  draw(memory);
  ::GdiFlush();
  out.pixels.assign(p, p + width * height);
  for (auto& px : out.pixels) px &= 0x00FFFFFF;
  ::SelectObject(memory, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  return out;
}

}  // namespace

std::uint32_t background_colour(const Screenshot& shot, const RECT& area) {
  const RECT r = clipped(area, shot.width, shot.height);
  std::map<std::uint32_t, int> counts;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) ++counts[shot.at(x, y)];
  std::uint32_t colour = 0;
  int most = -1;
  for (const auto& [c, n] : counts) {
    if (n > most) {
      most = n;
      colour = c;
    }
  }
  return colour;
}

RECT client_area(HWND window) {
  RECT r{};
  ::GetClientRect(window, &r);
  POINT corner{0, 0};
  ::ClientToScreen(window, &corner);
  ::OffsetRect(&r, corner.x, corner.y);
  return r;
}

DrawnImage drawn_icon(const std::filesystem::path& file, std::uint32_t background) {
  const int size = ::GetSystemMetrics(SM_CXSMICON);
  const auto icon = static_cast<HICON>(
      ::LoadImageW(nullptr, file.wstring().c_str(), IMAGE_ICON, size, size, LR_LOADFROMFILE));
  if (!icon) throw std::runtime_error("cannot load the icon file " + file.string());
  auto out = drawn_image(size, size, background, [&](HDC dc) {
    ::DrawIconEx(dc, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
  });
  ::DestroyIcon(icon);
  return out;
}

DrawnImage drawn_text(const std::wstring& text, const LOGFONTW& font, COLORREF colour,
                      COLORREF background) {
  const HFONT handle = ::CreateFontIndirectW(&font);
  SIZE extent{};
  {
    const HDC screen = ::GetDC(nullptr);
    const HGDIOBJ old = ::SelectObject(screen, handle);
    ::GetTextExtentPoint32W(screen, text.c_str(), static_cast<int>(text.size()), &extent);
    ::SelectObject(screen, old);
    ::ReleaseDC(nullptr, screen);
  }
  auto out = drawn_image(std::max<int>(extent.cx, 1), std::max<int>(extent.cy, 1),
                         rgb_of(background), [&](HDC dc) {
                           const HGDIOBJ old = ::SelectObject(dc, handle);
                           ::SetBkMode(dc, TRANSPARENT);
                           ::SetTextColor(dc, colour);
                           ::TextOutW(dc, 0, 0, text.c_str(), static_cast<int>(text.size()));
                           ::SelectObject(dc, old);
                         });
  ::DeleteObject(handle);
  return out;
}

ScreenMatch find_drawn(const Screenshot& shot, const RECT& area, const DrawnImage& image) {
  const RECT r = clipped(area, shot.width, shot.height);
  // Drawn pixels differ from the background; the others are where the image is clear.
  std::vector<bool> drawn(image.pixels.size());
  int drawn_count = 0;
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    drawn[i] = channel_distance(image.pixels[i], image.background) > 48;
    drawn_count += drawn[i];
  }
  const int clear_count = static_cast<int>(image.pixels.size()) - drawn_count;
  ScreenMatch best;
  if (drawn_count == 0) return best;
  for (int y = r.top; y + image.height <= r.bottom; ++y) {
    for (int x = r.left; x + image.width <= r.right; ++x) {
      int drawn_ok = 0, clear_ok = 0;
      for (int j = 0; j < image.height; ++j) {
        for (int i = 0; i < image.width; ++i) {
          const std::size_t k = static_cast<std::size_t>(j * image.width + i);
          const bool ok = channel_distance(shot.at(x + i, y + j), image.pixels[k]) <= 32;
          (drawn[k] ? drawn_ok : clear_ok) += ok;
        }
      }
      const double score = std::min(static_cast<double>(drawn_ok) / drawn_count,
                                    clear_count ? static_cast<double>(clear_ok) / clear_count : 1);
      if (score > best.score) best = {x, y, score};
    }
  }
  return best;
}

}  // namespace orvane::win32::test
