// A program with one top-level window of a given title, for the program's end-to-end test: copied
// under an application's executable name (WINWORD.EXE, Acrobat.exe), its window in front is that
// application's window to the trackers. It stays until its window is closed or it is ended.
//
//   window_host.exe <title> [<event>]     the event is set once the window shows
#include <windows.h>
// After windows.h:
#include <shellapi.h>

namespace {

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
    case WM_SETTEXT: {
      // A new title is drawn anew (a screenshot shows which application is in front).
      const LRESULT done = ::DefWindowProcW(window, message, w, l);
      ::InvalidateRect(window, nullptr, TRUE);
      return done;
    }
    case WM_PAINT: {
      PAINTSTRUCT paint;
      const HDC dc = ::BeginPaint(window, &paint);
      wchar_t title[512];
      const int n = ::GetWindowTextW(window, title, 512);
      RECT area;
      ::GetClientRect(window, &area);
      ::DrawTextW(dc, title, n, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      ::EndPaint(window, &paint);
      return 0;
    }
    default:
      return ::DefWindowProcW(window, message, w, l);
  }
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argc < 2) return 2;

  WNDCLASSW window_class{};
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = L"OrvaneWindowHost";
  if (!::RegisterClassW(&window_class)) return 1;
  const HWND window =
      ::CreateWindowExW(0, window_class.lpszClassName, argv[1], WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                        200, 150, 640, 400, nullptr, nullptr, window_class.hInstance, nullptr);
  if (!window) return 1;
  ::SetForegroundWindow(window);
  if (argc > 2) {
    if (const HANDLE ready = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2])) {
      ::SetEvent(ready);
      ::CloseHandle(ready);
    }
  }

  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return 0;
}
