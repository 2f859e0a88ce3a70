// A program with a tray icon made by the tray backend, as orvane.exe has one, for trying the
// desktop driver's tray commands from another process: the icon of that name shows the image file
// and a menu of the given items (a leading "-" greys one out). Picking an item prints
// "picked <item>"; "Quit" then ends the program with status 0.
//
//   tray_host.exe <icon-name> <icon-file> <item>...
#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/utf16.h"
#include "platform/win32/win32_backends.h"

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argc < 4) {
    std::fprintf(stderr, "usage: tray_host.exe <icon-name> <icon-file> <item>...\n");
    return 2;
  }
  using namespace orvane;
  const auto tray = win32::make_tray();
  const auto image = tray->load_image(win32::to_utf8(argv[2]));
  const auto icon = tray->create_icon(win32::to_utf8(argv[1]), image);
  platform::TrayChange change;
  change.menu = std::vector<platform::TrayMenuItem>{};
  for (int i = 3; i < argc; ++i) {
    platform::TrayMenuItem item;
    item.text = win32::to_utf8(argv[i]);
    if (item.text.starts_with("-")) {
      item.text.erase(0, 1);
      item.enabled = false;
    }
    const std::string text = item.text;
    platform::TrayIcon* owner = icon.get();
    item.action = [text, owner] {
      std::printf("picked %s\n", text.c_str());
      std::fflush(stdout);
      if (text == "Quit") owner->stop();
    };
    change.menu->push_back(std::move(item));
  }
  icon->update(change);
  icon->run();
  return 0;
}
