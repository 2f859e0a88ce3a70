#pragma once

// The player's Windows side: what a scenario does to the desktop, done on a Wine desktop where
// the Windows program runs. Windows are real ones, each shown by a copy of one small window host
// under the application's executable name (WINWORD.EXE, chrome.exe, ...), so that the program
// finds them owned by a process of that name; they are brought to the front, retitled and closed
// through the desktop driver (tests/win32/programs/desktop_driver.cpp), which also clicks the real
// tray menu and looks at the tray icon. Every Windows program runs through the Wine loader in the
// prefix and on the display of the environment (WINEPREFIX, DISPLAY).

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace orvane::scenario {

struct WineOptions {
  std::string wine = "/usr/lib/wine/wine64";  // the loader
  // The Windows build's test programs: desktop_driver.exe and window_host.exe.
  std::filesystem::path programs;
  // Where the copies of the window host go (a folder inside the prefix).
  std::filesystem::path applications;
  // The tray icon images (Check.ico for tracking, Cross.ico otherwise).
  std::filesystem::path icons;
  // What the browser hand-off writes: one URL a line, and the follower's own lines.
  std::filesystem::path browser_urls;
  std::filesystem::path browser_output;
  // Screenshots (BMP) go here when not empty.
  std::filesystem::path screenshots;
  // The output of the started window hosts and of the driver's failures.
  std::filesystem::path log;
};

// A path of the Linux side as the Wine side names it (Z:\...).
std::string wine_path(const std::filesystem::path& path);

class WineDesktop {
 public:
  using Report = std::function<void(const std::string& line)>;
  WineDesktop(WineOptions options, Report report);
  ~WineDesktop();
  WineDesktop(const WineDesktop&) = delete;
  WineDesktop& operator=(const WineDesktop&) = delete;

  // A window of that title, of a process of that executable name, in front. Throws
  // std::runtime_error when it does not show or come to the front.
  void open_window(const std::string& id, const std::string& exe_name, const std::string& title);
  void focus(const std::string& id);
  void set_title(const std::string& id, const std::string& title);
  void close_window(const std::string& id);

  // Picks the tray menu's item of that text, as a person does.
  void click_menu_item(const std::string& text);
  // Whether the tray icon shows the image of the state of that title at this moment.
  bool tray_shows(const std::string& title);
  // The screen with the tray's menu open, into the screenshots folder as NAME.bmp; false when
  // there is no such folder or it failed.
  bool screenshot_tray_menu(const std::string& name);

  // URLs the Wine side handed to the browser so far; the follower's lines not reported yet are
  // reported now.
  int urls_handed_over();

 private:
  // The desktop driver's line; its status in `status`.
  std::string driver(const std::vector<std::string>& args, int& status);
  // The same, throwing std::runtime_error with the line when it fails.
  std::string expect(const std::vector<std::string>& args);
  const std::string& title_of(const std::string& id) const;

  WineOptions options_;
  Report report_;
  std::map<std::string, std::string> titles_;  // the scenario's window id -> its title now
  std::vector<int> hosts_;                     // pids of the started window hosts
  std::size_t browser_lines_seen_ = 0;
};

}  // namespace orvane::scenario
