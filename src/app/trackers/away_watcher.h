#pragma once

// Whether the user is away from the keyboard: no keyboard or mouse input for at least the
// timeout. One watcher serves every tracker of a process, so that going away and coming back are
// each reported once, whichever tracker's sample sees them.

#include <chrono>
#include <mutex>
#include <optional>

#include "logs/custom_logger.h"
#include "platform/input_port.h"
#include "utils/clock.h"

namespace orvane {

class AwayWatcher {
 public:
  // A zero timeout turns the rule off: the watcher never asks the port.
  AwayWatcher(platform::InputPort& input, std::chrono::seconds timeout, Logger& log);

  // At a sample taken at `now`: the moment of the user's last input when there has been none for
  // at least the timeout, else none. Logs the change each way once. When the system cannot tell
  // (or the port fails) the user counts as present and nothing is logged.
  std::optional<SysTime> away_since(SysTime now);

 private:
  platform::InputPort& input_;
  std::chrono::seconds timeout_;
  Logger& log_;
  std::mutex mutex_;
  // The last input before the user went away, while they are away.
  std::optional<SysTime> away_from_;
};

}  // namespace orvane
