#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows_port.h"
#include "utils/json_text.h"

namespace orvane::standin {

// desktop.json in the session folder: the windows, the one in front and the processes. Tests and
// the scenario player rewrite it whole (write_state); the backends read it at every call.
inline constexpr const char* DESKTOP_FILE = "desktop.json";
inline constexpr int DESKTOP_FORMAT_VERSION = 1;

// An Edit control below a window, in tree order.
struct EditControl {
  std::string name;
  std::string value;
};

struct DesktopWindow {
  platform::WindowHandle handle = 0;
  platform::ProcessId pid = 0;
  std::string title;
  // When set, reading the title fails with this message.
  std::optional<std::string> title_error;
  // False: the window has no UI Automation element.
  bool uia_element = true;
  std::vector<EditControl> edits;
  // How long the window's automation tree takes to answer a search.
  int uia_delay_ms = 0;
  // When set, every automation call on the window fails with this message.
  std::optional<std::string> uia_error;
};

struct DesktopProcess {
  platform::ProcessId pid = 0;
  std::string exe_name;
  bool running = true;
};

struct DesktopState {
  std::optional<platform::WindowHandle> foreground;
  // When the user last pressed a key or moved the mouse, in milliseconds since the Unix epoch
  // ("last_input_ms"); absent: the session cannot tell.
  std::optional<std::int64_t> last_input_ms;
  std::vector<DesktopWindow> windows;
  std::vector<DesktopProcess> processes;

  const DesktopWindow* find_window(platform::WindowHandle handle) const;
  const DesktopProcess* find_process(platform::ProcessId pid) const;
};

// The state as read from its JSON form. Throws std::runtime_error naming the member when the form
// is wrong or its version is not DESKTOP_FORMAT_VERSION.
DesktopState parse_desktop(const Json& json);
Json desktop_to_json(const DesktopState& state);

// The session's current desktop; an empty desktop (nothing in front) when desktop.json is missing.
// Throws std::runtime_error when the file cannot be read or parsed.
DesktopState load_desktop(const std::filesystem::path& session);
void save_desktop(const std::filesystem::path& session, const DesktopState& state);

}  // namespace orvane::standin
