#pragma once

// The tracking lifecycle: runs the activity manager's dispatcher on the tray shell's
// "TrackingThread", refuses a second start while tracking is active, reports the end of tracking
// through the shared tray state, performs the orderly clean-up at quit and installs the console
// signal handlers.

#include <atomic>
#include <thread>

#include "app/activity_manager.h"
#include "logs/custom_logger.h"

namespace orvane {

// The process-wide tracking flag: true while start_tracking is active. Written without a lock, also
// from signal context, so it must be lock-free.
extern std::atomic<bool> is_tracking;
static_assert(std::atomic<bool>::is_always_lock_free);

class TrackingLifecycle {
 public:
  // `tracking` is the flag this lifecycle keeps; the signal handler clears the process-wide one.
  TrackingLifecycle(ActivityManager& manager, std::atomic<bool>& tracking, Logger& log);

  // Runs tracking until it ends, blocking the calling thread; then clears the flag and calls the
  // shared on_tracking_stopped callback, if there is one. Refused (a warning) while tracking is
  // active.
  void start_tracking();
  // start_tracking on a new joinable thread named "TrackingThread".
  std::thread start_tracking_thread();
  // Clears the flag, stops the activity manager and waits for its clean-up; returns true.
  bool cleanup();

 private:
  ActivityManager& manager_;
  std::atomic<bool>& tracking_;
  Logger& log_;
  // True from the start of start_tracking until it has ended, whatever the flag says: a signal
  // clears the flag while the run goes on, and a second run must not begin beside it.
  std::atomic<bool> active_{false};
};

// Clears the process-wide is_tracking and does nothing else, so that it is safe in signal
// context. The run in progress goes on until the manager is stopped.
void signal_handler(int signum);
// Installs signal_handler for SIGINT and SIGTERM (and SIGBREAK where it exists), only when called
// on the process's main thread; otherwise logs two warnings.
void setup_signal_handlers(Logger& log);
bool is_main_thread();

// The process-wide lifecycle over is_tracking, built by the program (app/program.cpp) at the first
// call: creates activity_manager() (which starts the content worker) and then installs the signal
// handlers.
TrackingLifecycle& tracking_lifecycle();
void start_tracking();
bool cleanup();

}  // namespace orvane
