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

// Brings a window, of any process, to the front (asking again until it is there or `limit`
// passes); whether it is in front.
bool bring_to_front(HWND window, std::chrono::milliseconds limit);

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

// An image as the system draws it over a plain background, to be looked for on the screen: an
// icon, a text.
struct DrawnImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // row by row from the top, 0x00RRGGBB
  std::uint32_t background = 0;
};
// An icon file drawn at the small icon size, as the notification area draws an icon.
DrawnImage drawn_icon(const std::filesystem::path& icon, std::uint32_t background);
// A line of text in that font and colour, as a menu draws its items.
DrawnImage drawn_text(const std::wstring& text, const LOGFONTW& font, COLORREF colour,
                      COLORREF background);

// Where an image shows best inside `area` of the screen. `score` is the share of its pixels that
// match there (those drawn and those of the background alike, the lower of the two), from 0 to 1.
struct ScreenMatch {
  int x = 0;
  int y = 0;
  double score = 0;
};
ScreenMatch find_drawn(const Screenshot& shot, const RECT& area, const DrawnImage& image);

// The most common colour inside `area`: a plain background.
std::uint32_t background_colour(const Screenshot& shot, const RECT& area);
// A window's client area in screen coordinates.
RECT client_area(HWND window);

}  // namespace orvane::win32::test
