#pragma once

// A tray icon of the tray backend (src/platform/win32/tray_win.cpp) as a person meets it, from
// this process or from another one: its hidden window found by the icon's name, the popup menu a
// right click opens read as it is drawn, an item picked with the keys a person presses, and a
// click on the icon as the notification the shell sends.

#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

namespace orvane::win32::test {

struct ShownMenuItem {
  std::string text;  // as drawn: "&&" is "&", a single "&" is not drawn
  bool enabled = true;
  bool is_default = false;
};

// The tray's hidden window for the icon of that name, or null.
HWND tray_window(const std::string& icon_name);
// The process that owns the tray's window.
DWORD tray_process(HWND tray);

// The popup menu that process shows now, or null.
HWND visible_popup_menu(DWORD process);
// Right-clicks the icon; the menu that opens, or null when none opens within `limit` or the
// tray's window went away.
HWND open_tray_menu(HWND tray, std::chrono::milliseconds limit);
// The items of an open menu, top to bottom.
std::vector<ShownMenuItem> menu_items(HWND popup);
// Closes an open menu with Escape; false when it stays open.
bool close_tray_menu(HWND popup);
// The menu as a right click shows it (opened and closed again); empty when none opened. The
// menu of another process cannot be read this way under Wine: see find_drawn_menu_items.
std::vector<ShownMenuItem> read_tray_menu(HWND tray);
// Which of `texts` the menu draws (opened and closed again), in the order it draws them: each
// text is looked for on the screen as the menu draws an item, plain, greyed or highlighted, bold
// for the default item. Works for the tray of any process.
std::vector<ShownMenuItem> find_drawn_menu_items(HWND tray, const std::vector<std::string>& texts);

// Opens the menu and picks the item of that text with Down and Enter (a greyed item then does
// nothing, as for a person); another process's item is found where the menu draws its text.
// Empty on success, else what went wrong. Returns once the menu has gone and, when the tray still
// runs, once it takes the next right click (the picked item's action has returned).
std::string pick_tray_menu_item(HWND tray, const std::string& text);

// A left click on the icon, sent to the tray's window (it returns once the window handled it);
// false when the window did not take it.
bool click_tray_icon(HWND tray);

// Paints the notification area anew, children included: Wine draws a changed icon over the one
// before it until then.
void repaint_notification_area();

// The notification area's window: "Wine System Tray" under Wine without a desktop of its own,
// else the taskbar; its rectangle, or the whole screen without one.
RECT notification_area();

}  // namespace orvane::win32::test
