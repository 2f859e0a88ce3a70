#pragma once

// The tray's hidden window, as the tray backend makes it and as its tests find it: a top-level
// window of the class TRAY_WINDOW_CLASS, never shown, whose title is the icon's name. The icon's
// notifications reach it as TRAY_CALLBACK_MESSAGE with the mouse message in the low word of
// lParam (a click on the icon is WM_LBUTTONUP, the context menu WM_RBUTTONUP).

#include <windows.h>

#include <stdexcept>
#include <string>

#include "platform/win32/system_message_win.h"
#include "platform/win32/utf16.h"

namespace orvane::win32 {

inline constexpr wchar_t TRAY_WINDOW_CLASS[] = L"OrvaneTrayWindow";
inline constexpr UINT TRAY_CALLBACK_MESSAGE = WM_APP + 2;

// Registers the class at the first call; the procedure finds its owner in GWLP_USERDATA, which
// is set before the window's first message is handed on.
inline HWND create_tray_window(const std::string& title, WNDPROC procedure, void* owner) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = ::DefWindowProcW;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = TRAY_WINDOW_CLASS;
  if (!::RegisterClassExW(&window_class) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    throw std::runtime_error("RegisterClassExW: " + last_error_message());
  const HWND window =
      ::CreateWindowExW(0, TRAY_WINDOW_CLASS, to_wide(title).c_str(), WS_OVERLAPPED, 0, 0, 0, 0,
                        nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
  if (!window) throw std::runtime_error("CreateWindowExW: " + last_error_message());
  ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
  ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure));
  return window;
}

}  // namespace orvane::win32
