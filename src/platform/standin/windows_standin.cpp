#include "platform/standin/windows_standin.h"

#include <stdexcept>

#include "platform/standin/desktop_state.h"

namespace orvane::standin {
namespace {

// The messages Windows gives for the same situations.
[[noreturn]] void invalid_window(platform::WindowHandle window) {
  throw std::runtime_error("Invalid window handle (" + std::to_string(window) + ")");
}

}  // namespace

StandinWindows::StandinWindows(std::filesystem::path session) : session_(std::move(session)) {}

std::optional<platform::WindowHandle> StandinWindows::foreground_window() {
  return load_desktop(session_).foreground;
}

platform::ProcessId StandinWindows::window_process_id(platform::WindowHandle window) {
  auto state = load_desktop(session_);
  const DesktopWindow* w = state.find_window(window);
  if (!w) invalid_window(window);
  return w->pid;
}

std::string StandinWindows::window_title(platform::WindowHandle window) {
  auto state = load_desktop(session_);
  const DesktopWindow* w = state.find_window(window);
  if (!w) invalid_window(window);
  if (w->title_error) throw std::runtime_error(*w->title_error);
  return w->title;
}

std::string StandinWindows::process_executable_name(platform::ProcessId pid) {
  auto state = load_desktop(session_);
  const DesktopProcess* p = state.find_process(pid);
  if (!p) throw std::runtime_error("No process with id " + std::to_string(pid));
  return p->exe_name;
}

bool StandinWindows::process_running(platform::ProcessId pid) {
  auto state = load_desktop(session_);
  const DesktopProcess* p = state.find_process(pid);
  return p && p->running;
}

}  // namespace orvane::standin
