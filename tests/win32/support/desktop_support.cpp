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

}  // namespace orvane::win32::test
