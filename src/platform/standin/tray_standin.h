#pragma once

#include <chrono>
#include <filesystem>

#include "platform/tray.h"

namespace orvane::standin {

// What the tray shows: tray.json, rewritten after every applied change; tray_history.jsonl, one
// line per shown state and per click taken, appended. Clicks arrive as request files in
// tray_input/.
inline constexpr const char* TRAY_FILE = "tray.json";
inline constexpr const char* TRAY_HISTORY_FILE = "tray_history.jsonl";
inline constexpr const char* TRAY_INPUT_DIR = "tray_input";
inline constexpr int TRAY_FORMAT_VERSION = 1;

// The notification area of a stand-in session. Its icon's loop waits for posted changes and looks
// for click requests every `input_poll`.
class StandinTray final : public platform::TrayPort {
 public:
  static constexpr std::chrono::milliseconds INPUT_POLL_INTERVAL{50};

  explicit StandinTray(std::filesystem::path session,
                       std::chrono::milliseconds input_poll = INPUT_POLL_INTERVAL);

  // Any readable regular file loads.
  platform::TrayImagePtr load_image(const std::string& path) override;
  // Writes the icon's first, hidden state and drops click requests left from an earlier run.
  std::unique_ptr<platform::TrayIcon> create_icon(const std::string& name,
                                                  platform::TrayImagePtr image) override;

 private:
  std::filesystem::path session_;
  std::chrono::milliseconds input_poll_;
};

}  // namespace orvane::standin
