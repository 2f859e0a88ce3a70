#include "app/trackers/away_watcher.h"

#include <exception>

namespace orvane {

AwayWatcher::AwayWatcher(platform::InputPort& input, std::chrono::seconds timeout, Logger& log)
    : input_(input), timeout_(timeout), log_(log) {}

std::optional<SysTime> AwayWatcher::away_since(SysTime now) {
  if (timeout_ <= std::chrono::seconds::zero()) return std::nullopt;
  std::optional<std::chrono::milliseconds> since;
  try {
    since = input_.time_since_last_input();
  } catch (const std::exception& e) {
    log_.debug("Cannot read the time of the last input: %s", e.what());
  }
  if (!since) return std::nullopt;

  const SysTime last_input = now - *since;
  std::lock_guard lock(mutex_);
  if (*since >= timeout_) {
    if (!away_from_) {
      log_.info("No input for %d s; the entry in progress ends at the last input",
                static_cast<long long>(std::chrono::floor<std::chrono::seconds>(*since).count()));
      away_from_ = last_input;
    }
    return last_input;
  }
  if (away_from_) {
    const auto away = std::chrono::floor<std::chrono::seconds>(last_input - *away_from_);
    log_.info("Input again after %d s away", static_cast<long long>(away.count()));
    away_from_.reset();
  }
  return std::nullopt;
}

}  // namespace orvane
