#include "mutex.h"

#include <utility>

namespace orvane {

MutexManager::MutexManager(platform::SessionMutexPort& port, Logger& log, std::string name)
    : port_(port), log_(log), name_(std::move(name)) {}

bool MutexManager::acquire_mutex() {
  platform::MutexAcquisition result;
  try {
    result = port_.acquire(name_);
  } catch (const std::exception& e) {
    result = {platform::MutexOutcome::failed, e.what()};
  }
  switch (result.outcome) {
    case platform::MutexOutcome::already_existed:
      log_.info("Mutex %s already exists - another instance is running", name_);
      return false;
    case platform::MutexOutcome::acquired:
      held_ = true;
      log_.info("Successfully acquired mutex %s", name_);
      return true;
    case platform::MutexOutcome::failed:
      break;
  }
  // Starting without the guarantee beats not starting at all.
  log_.error("Error creating mutex: %s", result.error);
  return true;
}

}  // namespace orvane
