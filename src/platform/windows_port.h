#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvane::platform {

// A top-level window (an HWND on Windows). Zero is never a window.
using WindowHandle = std::uintptr_t;
// A process id (a DWORD on Windows).
using ProcessId = std::uint32_t;

// The window manager and the process table, as the trackers and the dispatcher need them.
// Every failure of the system call is reported as std::runtime_error with the system's message.
// Texts are UTF-8.
class WindowsPort {
 public:
  virtual ~WindowsPort() = default;

  // The window in front (GetForegroundWindow), absent when no window has the foreground.
  virtual std::optional<WindowHandle> foreground_window() = 0;

  // The id of the process that created the window (GetWindowThreadProcessId). Throws when the
  // window does not exist.
  virtual ProcessId window_process_id(WindowHandle window) = 0;

  // The window's title text (GetWindowTextW), empty when it has none. Throws when the window does
  // not exist or its text cannot be read.
  virtual std::string window_title(WindowHandle window) = 0;

  // The executable file name of the process, without its folder ("chrome.exe"), as the system
  // reports it. Throws when there is no process with that id or it cannot be queried.
  virtual std::string process_executable_name(ProcessId pid) = 0;

  // Whether a process with that id exists and has not exited.
  virtual bool process_running(ProcessId pid) = 0;
};

}  // namespace orvane::platform
