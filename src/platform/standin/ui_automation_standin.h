#pragma once

#include <chrono>
#include <filesystem>

#include "platform/ui_automation_port.h"
#include "utils/clock.h"

namespace orvane::standin {

// UI Automation over the windows of a stand-in session: a window's element has the window's Edit
// controls (desktop.json "edits") as its descendants. Like the real client it refuses threads that
// were not prepared. "uia_delay_ms" makes a window's tree slow to answer, "uia_error" makes it
// fail.
class StandinUiAutomation final : public platform::UiAutomationPort {
 public:
  // How often a search looks again for an Edit control that is not there yet.
  static constexpr std::chrono::milliseconds SEARCH_POLL_INTERVAL{100};

  // Searches wait on `clock`.
  explicit StandinUiAutomation(std::filesystem::path session, Clock& clock = system_clock());

  std::unique_ptr<platform::UiaThreadScope> prepare_thread() override;
  std::unique_ptr<platform::UiaElement> element_from_window(platform::WindowHandle window) override;

  // Whether the calling thread is prepared (by any stand-in automation client).
  static bool thread_prepared();

 private:
  std::filesystem::path session_;
  Clock& clock_;
};

}  // namespace orvane::standin
