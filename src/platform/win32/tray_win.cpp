// The notification-area icon with the shell's own API (Shell_NotifyIconW). The icon belongs to a
// hidden top-level window of the tray's thread; other threads queue their changes and post the
// window a message, and its window procedure applies them. (A message-only window would not see
// the TaskbarCreated broadcast, after which the icon is added again.)
#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/tray_changes.h"
#include "platform/win32/system_message_win.h"
#include "platform/win32/tray_window_win.h"
#include "platform/win32/utf16.h"
#include "platform/win32/win32_backends.h"

namespace orvane::win32 {
namespace {

using platform::TrayChange;
using platform::TrayImagePtr;
using platform::TrayMenuItem;

// The window procedure's messages: the queued changes are waiting; the icon's own notifications.
constexpr UINT WM_TRAY_APPLY = WM_APP + 1;
constexpr UINT ICON_ID = 1;

class IconImage final : public platform::TrayImage {
 public:
  IconImage(std::string path, HICON icon) : path_(std::move(path)), icon_(icon) {}
  ~IconImage() override { ::DestroyIcon(icon_); }
  IconImage(const IconImage&) = delete;
  IconImage& operator=(const IconImage&) = delete;

  const std::string& path() const override { return path_; }
  HICON icon() const { return icon_; }

 private:
  std::string path_;
  HICON icon_;
};

HICON icon_of(const TrayImagePtr& image) {
  const auto* own = dynamic_cast<const IconImage*>(image.get());
  return own ? own->icon() : nullptr;
}

// A menu text as given: a '&' would otherwise mark the next letter as the item's access key.
std::wstring menu_text(const std::string& text) {
  std::wstring out;
  for (const wchar_t c : to_wide(text)) {
    if (c == L'&') out += L'&';
    out += c;
  }
  return out;
}

void run_action(const TrayMenuItem& item) {
  if (!item.enabled || !item.action) return;
  // A failing action must not end the tray's loop.
  try {
    item.action();
  } catch (...) {
  }
}

class Win32TrayIcon final : public platform::TrayIcon {
 public:
  Win32TrayIcon(std::string name, TrayImagePtr image)
      : name_(std::move(name)), image_(std::move(image)), title_(name_) {}

  void run() override {
    {
      std::lock_guard lock(mutex_);
      if (ran_) throw std::logic_error("a tray icon's loop runs once");
      ran_ = true;
    }
    taskbar_created_ = ::RegisterWindowMessageW(L"TaskbarCreated");
    const HWND window = create_tray_window(name_, &Win32TrayIcon::window_procedure, this);
    {
      // From here on a posted change wakes the window.
      std::lock_guard lock(mutex_);
      window_ = window;
    }
    // What was posted before the loop is in place when the icon first shows.
    if (apply_posted()) {
      ::DestroyWindow(window);
      return;
    }
    add_icon();
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    {
      std::lock_guard lock(mutex_);
      window_ = nullptr;
    }
    ::DestroyWindow(window);
  }

  void stop() override { changes_.post(std::nullopt); }

  void update(TrayChange change) override { changes_.post(std::move(change)); }

 private:
  // Called by the queue under its lock: a change posted once the window exists wakes it.
  void wake_window() {
    std::lock_guard lock(mutex_);
    if (window_) ::PostMessageW(window_, WM_TRAY_APPLY, 0, 0);
  }

  // The stop applied: the icon goes, an open menu closes, and the loop ends.
  void end_loop() {
    stopped_ = true;
    remove_icon();
    if (menu_open_) ::EndMenu();
    ::PostQuitMessage(0);
  }

  // Applies the queued changes in order; true when the stop came among them.
  bool apply_posted() {
    bool changed = false;
    for (auto& p : changes_.take()) {
      if (!p) {
        if (changed && shown_) modify_icon();
        return true;
      }
      platform::apply_tray_change(std::move(*p), image_, title_, menu_);
      changed = true;
    }
    if (changed && shown_) modify_icon();
    return false;
  }

  NOTIFYICONDATAW icon_data(UINT flags) const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_;
    data.uID = ICON_ID;
    data.uFlags = flags;
    data.uCallbackMessage = TRAY_CALLBACK_MESSAGE;
    data.hIcon = icon_of(image_);
    // The tooltip holds 127 characters and its terminator.
    const std::wstring tip = to_wide(title_).substr(0, std::size(data.szTip) - 1);
    tip.copy(data.szTip, tip.size());
    return data;
  }

  void add_icon() {
    NOTIFYICONDATAW data = icon_data(NIF_MESSAGE | NIF_ICON | NIF_TIP);
    shown_ = ::Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
  }

  void modify_icon() {
    NOTIFYICONDATAW data = icon_data(NIF_ICON | NIF_TIP);
    ::Shell_NotifyIconW(NIM_MODIFY, &data);
  }

  void remove_icon() {
    NOTIFYICONDATAW data = icon_data(0);
    ::Shell_NotifyIconW(NIM_DELETE, &data);
    shown_ = false;
  }

  void run_default_item() {
    for (const auto& item : menu_) {
      if (!item.is_default) continue;
      const TrayMenuItem chosen = item;
      run_action(chosen);
      return;
    }
  }

  void show_menu() {
    // The items as they are now: changes applied while the menu is open do not move the one the
    // user picks.
    const std::vector<TrayMenuItem> items = menu_;
    const HMENU menu = ::CreatePopupMenu();
    if (!menu) return;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const UINT flags = MF_STRING | (items[i].enabled ? MF_ENABLED : MF_GRAYED);
      ::AppendMenuW(menu, flags, i + 1, menu_text(items[i].text).c_str());
      if (items[i].is_default) ::SetMenuDefaultItem(menu, static_cast<UINT>(i + 1), FALSE);
    }
    POINT at{};
    ::GetCursorPos(&at);
    // Without the foreground the menu would not close when the user clicks elsewhere.
    ::SetForegroundWindow(window_);
    menu_open_ = true;
    const int chosen = static_cast<int>(::TrackPopupMenu(
        menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, 0, window_, nullptr));
    menu_open_ = false;
    ::PostMessageW(window_, WM_NULL, 0, 0);
    ::DestroyMenu(menu);
    if (stopped_) {
      // Stopped while the menu was open: the menu's own loop may have taken the quit message
      // (Wine's does), which the tray's loop needs to end.
      ::PostQuitMessage(0);
      return;
    }
    if (chosen > 0 && static_cast<std::size_t>(chosen) <= items.size())
      run_action(items[static_cast<std::size_t>(chosen) - 1]);
  }

  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_TRAY_APPLY) {
      if (apply_posted()) end_loop();
      return 0;
    }
    if (message == TRAY_CALLBACK_MESSAGE) {
      // Once the stop is posted no menu opens and no action runs: a menu's loop would keep the
      // quit message from the tray's loop.
      if (changes_.stop_posted()) return 0;
      switch (LOWORD(lparam)) {
        case WM_LBUTTONUP:
          run_default_item();
          break;
        case WM_RBUTTONUP:
        case WM_CONTEXTMENU:
          show_menu();
          break;
        default:
          break;
      }
      return 0;
    }
    if (taskbar_created_ != 0 && message == taskbar_created_) {
      // A new taskbar knows no icons: show ours again.
      add_icon();
      return 0;
    }
    if (message == WM_ENDSESSION) {
      // The session ends and the system ends this process after the answer: take the icon away
      // first so that it does not linger in the notification area.
      if (wparam) remove_icon();
      return 0;
    }
    return ::DefWindowProcW(window_, message, wparam, lparam);
  }

  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam,
                                           LPARAM lparam) {
    auto* self = reinterpret_cast<Win32TrayIcon*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self || self->window_ != window) return ::DefWindowProcW(window, message, wparam, lparam);
    return self->handle(message, wparam, lparam);
  }

  const std::string name_;

  std::mutex mutex_;
  platform::TrayChangeQueue changes_{[this] { wake_window(); }};
  bool ran_ = false;
  // Set and cleared by the tray's thread under the lock; read by posters under it.
  HWND window_ = nullptr;

  // The tray thread's own state.
  UINT taskbar_created_ = 0;
  TrayImagePtr image_;
  std::string title_;
  std::vector<TrayMenuItem> menu_;
  bool shown_ = false;
  bool menu_open_ = false;
  // The stop is applied; the loop is ending.
  bool stopped_ = false;
};

class Win32Tray final : public platform::TrayPort {
 public:
  TrayImagePtr load_image(const std::string& path) override {
    const std::wstring wide = to_wide(path);
    const HANDLE icon =
        ::LoadImageW(nullptr, wide.c_str(), IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                     ::GetSystemMetrics(SM_CYSMICON), LR_LOADFROMFILE);
    if (!icon)
      throw std::runtime_error("Cannot load icon file " + path + ": " + last_error_message());
    return std::make_shared<IconImage>(path, static_cast<HICON>(icon));
  }

  std::unique_ptr<platform::TrayIcon> create_icon(const std::string& name,
                                                  TrayImagePtr image) override {
    return std::make_unique<Win32TrayIcon>(name, std::move(image));
  }
};

}  // namespace

std::unique_ptr<platform::TrayPort> make_tray() {
  return std::make_unique<Win32Tray>();
}

}  // namespace orvane::win32
