#include "platform/standin/input_standin.h"

#include <algorithm>

#include "platform/standin/desktop_state.h"

namespace orvane::standin {

StandinInput::StandinInput(std::filesystem::path session) : session_(std::move(session)) {}

std::optional<std::chrono::milliseconds> StandinInput::time_since_last_input() {
  const auto last = load_desktop(session_).last_input_ms;
  if (!last) return std::nullopt;
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  // Input stamped a little ahead of this clock (another process wrote it) is input now.
  return std::max(now - std::chrono::milliseconds(*last), std::chrono::milliseconds::zero());
}

}  // namespace orvane::standin
