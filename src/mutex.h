#pragma once

// The single-instance guard: a named mutex of the logon session whose existence says that an
// instance of the program runs in this logon.

#include <atomic>
#include <string>

#include "logs/custom_logger.h"
#include "platform/session_mutex.h"

namespace orvane {

// Local\ is separate for each logon, so one instance may run in each.
inline constexpr const char* SINGLE_INSTANCE_MUTEX_NAME =
    "Local\\OrvaneDesktopApp_SingleInstance_Mutex";

// Holds the named mutex for the life of the process. The port keeps the handle; it is never
// closed by the program, so the system frees the mutex when the process ends, however it ends.
class MutexManager {
 public:
  MutexManager(platform::SessionMutexPort& port, Logger& log,
               std::string name = SINGLE_INSTANCE_MUTEX_NAME);
  MutexManager(const MutexManager&) = delete;
  MutexManager& operator=(const MutexManager&) = delete;

  // True when this process may go on: it created the mutex, or the mutex could not be made at all
  // (the program then runs without the single-instance guarantee). False when another process of
  // the logon holds it.
  bool acquire_mutex();
  // Whether this process holds the mutex.
  bool held() const { return held_.load(); }
  const std::string& name() const { return name_; }

 private:
  platform::SessionMutexPort& port_;
  Logger& log_;
  const std::string name_;
  std::atomic<bool> held_{false};
};

// acquire_mutex of the process-wide MutexManager (built over the session's mutex port).
bool check_single_instance();

}  // namespace orvane
