#pragma once

// What the scenario player does to a stand-in session, as the "user" of that Windows logon:
// windows and processes (desktop.json), the state of stand-in applications (com/<ProgID>.json),
// files on the session's drives, clicks on the tray (tray_input/); and what it reads back: the
// tray (tray.json, tray_history.jsonl) and the program's offline queue file. Formats:
// docs/standin-desktop.md.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/standin/desktop_state.h"
#include "utils/json_text.h"

namespace orvane::scenario {

class SessionDriver {
 public:
  // Keeps what desktop.json holds already.
  explicit SessionDriver(std::filesystem::path session);

  const std::filesystem::path& dir() const { return session_; }

  // A new window named `id` in the scenario, of process `pid` (added when not known yet), in
  // front. A browser window has an address bar: an Edit control of that name and text.
  void open_window(const std::string& id, platform::ProcessId pid, const std::string& exe_name,
                   const std::string& title,
                   std::optional<standin::EditControl> address_bar = std::nullopt);
  void focus(const std::string& id);
  void set_title(const std::string& id, const std::string& title);
  // Sets the text of the window's Edit control of that name (added when there is none).
  void set_edit(const std::string& id, const std::string& name, const std::string& value);
  // The window goes; nothing is in front if it was. Its process is left running.
  void close_window(const std::string& id);
  // Nothing in front (the desktop itself).
  void clear_foreground();
  // The user pressed a key or moved the mouse `ago` before now.
  void give_input(std::chrono::milliseconds ago);

  // Replaces com/<prog_id>.json; "version" 1 is added when missing.
  void set_app_state(const std::string& prog_id, Json state);
  // Writes a file below the session folder (documents live below files/).
  void write_file(const std::filesystem::path& relative, const std::string& bytes);

  void click_menu_item(const std::string& text);
  void click_icon();

  // tray.json; absent before the program created its icon.
  std::optional<Json> tray() const;
  // The records of tray_history.jsonl, states and clicks, in order.
  std::vector<Json> tray_history() const;

 private:
  platform::WindowHandle handle_of(const std::string& id) const;
  standin::DesktopWindow& window(const std::string& id);
  void save();
  void request_click(Json request);

  std::filesystem::path session_;
  standin::DesktopState desktop_;
  std::map<std::string, platform::WindowHandle> windows_;
  platform::WindowHandle next_handle_ = 0x20010;
  int next_click_ = 1;
};

// The records of the program's offline queue file below `appdata` (Orvane/offline_queue.json);
// empty when there is none or it cannot be parsed at this moment.
Json read_offline_queue(const std::filesystem::path& appdata);

}  // namespace orvane::scenario
