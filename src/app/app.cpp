#include "app/app.h"

#include <csignal>
#include <exception>
#include <stdexcept>
#include <string>

#include "platform/process_info.h"
#include "state.h"
#include "utils/exception_text.h"

namespace orvane {

std::atomic<bool> is_tracking{false};

namespace {

const char* flag_text(bool flag) {
  return flag ? "True" : "False";
}

}  // namespace

TrackingLifecycle::TrackingLifecycle(ActivityManager& manager, std::atomic<bool>& tracking,
                                     Logger& log)
    : manager_(manager), tracking_(tracking), log_(log) {}

void TrackingLifecycle::start_tracking() {
  if (active_.exchange(true)) {
    log_.warning("Attempted to start tracking for an already tracked user");
    return;
  }
  if (tracking_.exchange(true)) {
    active_ = false;
    log_.warning("Attempted to start tracking for an already tracked user");
    return;
  }

  try {
    while (tracking_.load()) {
      try {
        manager_.track_activity();
      } catch (...) {
        log_.error("Error encountered during activity tracking: %s",
                   exception_text(std::current_exception()));
        break;
      }
      log_.info("Exited track_activity, is_tracking: %s", flag_text(tracking_.load()));
    }
    log_.info("Activity tracking process terminated");
  } catch (...) {
    log_.error("Failed to initialize activity tracking: %s",
               exception_text(std::current_exception()));
  }

  tracking_ = false;
  active_ = false;
  try {
    if (auto on_stopped = state::on_tracking_stopped()) on_stopped();
  } catch (...) {
    log_.error("on_tracking_stopped callback raised: %s", exception_text(std::current_exception()));
  }
}

std::thread TrackingLifecycle::start_tracking_thread() {
  return std::thread([this] {
    set_current_thread_name("TrackingThread");
    start_tracking();
  });
}

bool TrackingLifecycle::cleanup() {
  log_.info("=== Starting cleanup function ===");
  log_.debug("Current tracking state - is_tracking: %s", flag_text(tracking_.load()));
  log_.info("Setting is_tracking to False");
  tracking_ = false;

  log_.info("Initiating activity manager shutdown sequence...");
  try {
    log_.debug("Calling activity_manager.stop()");
    manager_.stop();
    log_.info("activity_manager.stop() completed successfully");
  } catch (...) {
    log_.error("Error during activity_manager.stop(): %s",
               exception_text(std::current_exception()));
    log_.exception("Call stack of the failed activity_manager.stop()");
  }

  log_.info("Beginning wait for activity manager cleanup...");
  try {
    log_.debug("Calling activity_manager.wait_for_cleanup()");
    const bool result = manager_.wait_for_cleanup();
    log_.debug("wait_for_cleanup() returned: %s", flag_text(result));
    log_.info("Activity manager cleanup completed successfully");
  } catch (...) {
    log_.error("Error during cleanup wait: %s", exception_text(std::current_exception()));
    log_.exception("Call stack of the failed cleanup wait");
  }

  log_.info("=== Cleanup function completed ===");
  return true;
}

void signal_handler(int) {
  is_tracking.store(false);
}

bool is_main_thread() {
  return platform::is_main_thread();
}

void setup_signal_handlers(Logger& log) {
  try {
    if (!is_main_thread()) {
      log.warning("Signal handlers can only be set in the main thread");
      log.warning("Failed to set up signal handlers: not in main thread");
      return;
    }
    int signals[] = {
        SIGINT,
        SIGTERM,
#ifdef SIGBREAK
        SIGBREAK,
#endif
    };
    for (int signum : signals) {
      if (std::signal(signum, signal_handler) == SIG_ERR) {
        throw std::runtime_error("cannot install the handler of signal " + std::to_string(signum));
      }
    }
    log.info("Signal handlers set successfully");
  } catch (...) {
    log.error("Failed to set up signal handlers: %s", exception_text(std::current_exception()));
    log.exception("Call stack of the failed signal set-up");
  }
}

void start_tracking() {
  TrackingLifecycle* lifecycle = nullptr;
  try {
    lifecycle = &tracking_lifecycle();
  } catch (...) {
    logger().error("Failed to initialize activity tracking: %s",
                   exception_text(std::current_exception()));
    return;
  }
  lifecycle->start_tracking();
}

bool cleanup() {
  return tracking_lifecycle().cleanup();
}

}  // namespace orvane
