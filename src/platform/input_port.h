#pragma once

#include <chrono>
#include <optional>

namespace orvane::platform {

// The user's keyboard and mouse, as far as the tracker needs them: when they were last used.
class InputPort {
 public:
  virtual ~InputPort() = default;

  // How long ago the last keyboard or mouse input of the logon session was (GetLastInputInfo);
  // absent when the system cannot tell. Never negative. Throws std::runtime_error when the
  // system call fails.
  virtual std::optional<std::chrono::milliseconds> time_since_last_input() = 0;
};

}  // namespace orvane::platform
