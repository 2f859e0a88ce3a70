#pragma once

// What the Windows backend's tests share: where they run (Wine or Windows), files they make,
// waiting for windows, and screenshots of the desktop.

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace orvane::win32::test {

// Whether the program runs under Wine (ntdll exports wine_get_version there only).
bool running_under_wine();

// A fresh folder below the system's temporary folder, removed with its contents at destruction.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The folder of the running test program, where the programs the tests start are built.
std::filesystem::path program_folder();

// Writes a 16x16 icon file of one opaque colour.
void write_solid_icon(const std::filesystem::path& file, COLORREF colour);

// Polls `found` until it gives a window or `limit` passes; null then.
HWND wait_for_window(const std::function<HWND()>& found, std::chrono::milliseconds limit);
// Polls `done` until it holds or `limit` passes; its last answer.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

// The screen as it shows now, read back through the screen's device context.
struct Screenshot {
  int width = 0;
  int height = 0;
  // Row by row from the top, 0x00RRGGBB.
  std::vector<std::uint32_t> pixels;

  std::uint32_t at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
  // Pixels inside `area` (clipped to the screen) within `tolerance` of `colour` in each channel.
  int count_near(const RECT& area, COLORREF colour, int tolerance) const;
  // Pixels inside `area` that differ from the colour most common in it: what is drawn on a
  // plain background.
  int count_not_background(const RECT& area) const;
  // Writes a 24-bit BMP file.
  void save_bmp(const std::filesystem::path& file) const;
};
Screenshot capture_screen();

}  // namespace orvane::win32::test
