#pragma once

#include <filesystem>

#include "platform/windows_port.h"

namespace orvane::standin {

// The window manager and process table of a stand-in session, read from desktop.json at every call.
class StandinWindows final : public platform::WindowsPort {
 public:
  explicit StandinWindows(std::filesystem::path session);

  std::optional<platform::WindowHandle> foreground_window() override;
  platform::ProcessId window_process_id(platform::WindowHandle window) override;
  std::string window_title(platform::WindowHandle window) override;
  std::string process_executable_name(platform::ProcessId pid) override;
  bool process_running(platform::ProcessId pid) override;

 private:
  std::filesystem::path session_;
};

}  // namespace orvane::standin
