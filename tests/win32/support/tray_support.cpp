#include "win32/support/tray_support.h"

#include <algorithm>
#include <optional>

#include "platform/win32/tray_window_win.h"
#include "platform/win32/utf16.h"
#include "win32/support/desktop_support.h"

namespace orvane::win32::test {
namespace {

using namespace std::chrono_literals;

// Sent to a menu window, answers its menu.
constexpr UINT MN_GETHMENU_MESSAGE = 0x01E1;
// The id in the notifications the shell sends about the icon.
constexpr UINT ICON_ID = 1;

DWORD popup_process(HWND popup) {
  DWORD pid = 0;
  ::GetWindowThreadProcessId(popup, &pid);
  return pid;
}

HMENU menu_of(HWND popup) {
  return reinterpret_cast<HMENU>(::SendMessageW(popup, MN_GETHMENU_MESSAGE, 0, 0));
}

// A menu text as the menu draws it: "&&" is an ampersand; a single '&' underlines the next
// character and is not drawn itself.
std::string shown_text(const std::wstring& text) {
  std::wstring out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'&' && ++i == text.size()) break;
    out += text[i];
  }
  return to_utf8(out);
}

std::string item_text(HMENU menu, int i) {
  wchar_t text[256];
  const int n = ::GetMenuStringW(menu, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
  return shown_text(std::wstring(text, static_cast<std::size_t>(std::max(n, 0))));
}

int highlighted(HMENU menu) {
  for (int i = 0; i < ::GetMenuItemCount(menu); ++i)
    if (::GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_HILITE) return i;
  return -1;
}

}  // namespace

namespace {

// How a menu draws an item's text: its font (bold for the default item) and colours. A greyed
// item is drawn in the system's grey text colour, or, by menus of the classic look (Wine's among
// them), in a fixed grey.
enum class ItemLook { plain, greyed, classic_greyed, highlighted };

LOGFONTW menu_font(bool bold) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  LOGFONTW font = metrics.lfMenuFont;
  if (bold) font.lfWeight = FW_BOLD;
  return font;
}

DrawnImage drawn_item(const std::string& text, ItemLook look, bool bold) {
  BOOL flat = FALSE;
  ::SystemParametersInfoW(SPI_GETFLATMENU, 0, &flat, 0);
  const COLORREF menu = ::GetSysColor(COLOR_MENU);
  const COLORREF highlight = ::GetSysColor(flat ? COLOR_MENUHILIGHT : COLOR_HIGHLIGHT);
  const auto font = menu_font(bold);
  switch (look) {
    case ItemLook::greyed:
      return drawn_text(to_wide(text), font, ::GetSysColor(COLOR_GRAYTEXT), menu);
    case ItemLook::classic_greyed:
      return drawn_text(to_wide(text), font, RGB(0x80, 0x80, 0x80), menu);
    case ItemLook::highlighted:
      return drawn_text(to_wide(text), font, ::GetSysColor(COLOR_HIGHLIGHTTEXT), highlight);
    case ItemLook::plain:
      break;
  }
  return drawn_text(to_wide(text), font, ::GetSysColor(COLOR_MENUTEXT), menu);
}

constexpr double DRAWN_MATCH = 0.9;

struct DrawnItem {
  ShownMenuItem item;
  ScreenMatch where;
  bool highlighted = false;
};

// The item of that text as the open menu draws it now, in whichever look matches best.
std::optional<DrawnItem> find_drawn_item(const Screenshot& shot, HWND popup,
                                         const std::string& text) {
  const RECT area = client_area(popup);
  std::optional<DrawnItem> best;
  for (const bool bold : {false, true}) {
    for (const ItemLook look :
         {ItemLook::plain, ItemLook::greyed, ItemLook::classic_greyed, ItemLook::highlighted}) {
      const ScreenMatch match = find_drawn(shot, area, drawn_item(text, look, bold));
      if (match.score < DRAWN_MATCH || (best && best->where.score >= match.score)) continue;
      const bool greyed = look == ItemLook::greyed || look == ItemLook::classic_greyed;
      best = DrawnItem{{text, !greyed, bold}, match, look == ItemLook::highlighted};
    }
  }
  return best;
}

}  // namespace

HWND tray_window(const std::string& icon_name) {
  return ::FindWindowW(TRAY_WINDOW_CLASS, to_wide(icon_name).c_str());
}

DWORD tray_process(HWND tray) {
  DWORD pid = 0;
  ::GetWindowThreadProcessId(tray, &pid);
  return pid;
}

HWND visible_popup_menu(DWORD process) {
  HWND popup = nullptr;
  while ((popup = ::FindWindowExW(nullptr, popup, L"#32768", nullptr)) != nullptr) {
    DWORD pid = 0;
    ::GetWindowThreadProcessId(popup, &pid);
    if (pid == process && ::IsWindowVisible(popup)) return popup;
  }
  return nullptr;
}

HWND open_tray_menu(HWND tray, std::chrono::milliseconds limit) {
  if (!tray || !::IsWindow(tray)) return nullptr;
  const DWORD process = tray_process(tray);
  ::PostMessageW(tray, TRAY_CALLBACK_MESSAGE, ICON_ID, MAKELPARAM(WM_RBUTTONUP, ICON_ID));
  HWND popup = nullptr;
  wait_until(
      [&] {
        popup = visible_popup_menu(process);
        return popup || !::IsWindow(tray);
      },
      limit);
  return popup;
}

std::vector<ShownMenuItem> menu_items(HWND popup) {
  const HMENU menu = menu_of(popup);
  std::vector<ShownMenuItem> out;
  const UINT default_item = ::GetMenuDefaultItem(menu, TRUE, GMDI_USEDISABLED);
  for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
    const UINT at = static_cast<UINT>(i);
    out.push_back({item_text(menu, i), !(::GetMenuState(menu, at, MF_BYPOSITION) & MF_GRAYED),
                   at == default_item});
  }
  return out;
}

bool close_tray_menu(HWND popup) {
  const DWORD process = popup_process(popup);
  ::PostMessageW(popup, WM_KEYDOWN, VK_ESCAPE, 0);
  return wait_until([&] { return visible_popup_menu(process) == nullptr; }, 10s);
}

std::vector<ShownMenuItem> read_tray_menu(HWND tray) {
  const HWND popup = open_tray_menu(tray, 10s);
  if (!popup) return {};
  auto items = menu_items(popup);
  close_tray_menu(popup);
  return items;
}

namespace {

// Another process's menu cannot be read through its handle under Wine: its item is found where
// the menu draws its text, and Down is pressed until the menu draws it highlighted.
std::string pick_drawn_item(HWND popup, const std::string& text) {
  std::optional<DrawnItem> item;
  wait_until([&] { return (item = find_drawn_item(capture_screen(), popup, text)).has_value(); },
             2s);
  if (!item) return "no item \"" + text + "\" in the menu";
  if (!item->item.enabled) return "";  // Enter on a greyed item does nothing
  for (int pressed = 0; pressed < 16 && !item->highlighted; ++pressed) {
    ::PostMessageW(popup, WM_KEYDOWN, VK_DOWN, 0);
    wait_until(
        [&] {
          item = find_drawn_item(capture_screen(), popup, text);
          return item && item->highlighted;
        },
        500ms);
  }
  if (!item || !item->highlighted) return "the item \"" + text + "\" could not be selected";
  ::PostMessageW(popup, WM_KEYDOWN, VK_RETURN, 0);
  return "";
}

}  // namespace

std::string pick_tray_menu_item(HWND tray, const std::string& text) {
  const HWND popup = open_tray_menu(tray, 10s);
  if (!popup) return "no popup menu appeared";
  const DWORD process = popup_process(popup);
  if (process != ::GetCurrentProcessId()) {
    // No right click follows here to wait for the action: the caller waits for the pick's effect
    // on the other process instead.
    std::string failure = pick_drawn_item(popup, text);
    if (!wait_until([&] { return visible_popup_menu(process) == nullptr; }, 1s))
      close_tray_menu(popup);
    return failure;
  }
  const HMENU menu = menu_of(popup);
  int wanted = -1;
  for (int i = 0; i < ::GetMenuItemCount(menu); ++i)
    if (item_text(menu, i) == text) wanted = i;
  if (wanted == -1) {
    close_tray_menu(popup);
    return "no item \"" + text + "\" in the menu";
  }
  // Down from no selection is the first item; each press moves on by one.
  for (int pressed = 0; highlighted(menu) != wanted && pressed <= ::GetMenuItemCount(menu);
       ++pressed) {
    const int before = highlighted(menu);
    ::PostMessageW(popup, WM_KEYDOWN, VK_DOWN, 0);
    wait_until([&] { return highlighted(menu) != before; }, 2s);
  }
  std::string failure;
  if (highlighted(menu) == wanted) {
    ::PostMessageW(popup, WM_KEYDOWN, VK_RETURN, 0);
  } else {
    failure = "the item \"" + text + "\" could not be selected";
  }
  // Enter on a greyed item leaves the menu open, and does nothing, as for a person.
  if (!wait_until([&] { return visible_popup_menu(process) == nullptr; }, 1s))
    close_tray_menu(popup);
  // The menu's window goes before the picked item's action runs; the next right click is taken
  // only after the action returned.
  if (const HWND next = open_tray_menu(tray, 10s)) close_tray_menu(next);
  return failure;
}

bool click_tray_icon(HWND tray) {
  DWORD_PTR answer = 0;
  return ::SendMessageTimeoutW(tray, TRAY_CALLBACK_MESSAGE, ICON_ID,
                               MAKELPARAM(WM_LBUTTONUP, ICON_ID), SMTO_NORMAL, 10000, &answer) != 0;
}

HWND notification_area_window() {
  HWND tray = ::FindWindowW(nullptr, L"Wine System Tray");
  if (!tray || !::IsWindowVisible(tray)) tray = ::FindWindowW(L"Shell_TrayWnd", nullptr);
  return tray && ::IsWindowVisible(tray) ? tray : nullptr;
}

void repaint_notification_area() {
  if (HWND tray = notification_area_window())
    ::RedrawWindow(tray, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
}

RECT notification_area() {
  if (HWND tray = notification_area_window()) return client_area(tray);
  return RECT{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
}

std::vector<ShownMenuItem> find_drawn_menu_items(HWND tray, const std::vector<std::string>& texts) {
  const HWND popup = open_tray_menu(tray, 10s);
  if (!popup) return {};
  // The menu is drawn a moment after its window shows.
  std::vector<DrawnItem> found;
  wait_until(
      [&] {
        const Screenshot shot = capture_screen();
        found.clear();
        for (const auto& text : texts)
          if (auto item = find_drawn_item(shot, popup, text)) found.push_back(*item);
        return found.size() == texts.size();
      },
      2s);
  close_tray_menu(popup);
  std::sort(found.begin(), found.end(),
            [](const DrawnItem& a, const DrawnItem& b) { return a.where.y < b.where.y; });
  std::vector<ShownMenuItem> out;
  for (const auto& item : found) out.push_back(item.item);
  return out;
}

}  // namespace orvane::win32::test
