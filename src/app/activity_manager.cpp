#include "app/activity_manager.h"

#include <exception>
#include <typeinfo>
#include <utility>

#include "platform/thread_name.h"
#include "utils/exception_text.h"
#include "utils/type_name.h"

namespace orvane {
namespace {

thread_local std::string this_thread_name;

// "BrowserTracker" for an orvane::BrowserTracker.
std::string class_name(const AllTrackers& tracker) {
  std::string name = readable_type_name(typeid(tracker));
  if (name.rfind("class ", 0) == 0) name.erase(0, 6);
  if (auto colon = name.rfind("::"); colon != std::string::npos) name.erase(0, colon + 2);
  return name;
}

}  // namespace

void set_current_thread_name(const std::string& name) {
  this_thread_name = name;
  platform::set_system_thread_name(name);
}

const std::string& current_thread_name() {
  return this_thread_name;
}

ActivityManager::ActivityManager(platform::WindowsPort& windows, Logger& log,
                                 ActivityManagerOptions options)
    : windows_(windows), options_(std::move(options)), log_(log) {
  if (!options_.clock) options_.clock = &system_clock();
  // The manager's trackers report where the manager does and read the windows it follows, unless
  // the builder named others.
  if (!options_.trackers.services.logger) options_.trackers.services.logger = &log_;
  if (!options_.trackers.windows) options_.trackers.windows = &windows_;

  std::string user_name = "Unknown";
  try {
    if (options_.orgkey) {
      if (auto key = options_.orgkey(); key && !key->empty()) user_name = *key;
    }
  } catch (...) {
    // The token store answers with absent values; a failure here means the same.
  }
  try {
    if (options_.set_user_id) {
      options_.set_user_id(user_name);
    } else {
      ::orvane::set_user_id(user_name);
    }
  } catch (...) {
    log_.error("Error initializing logging: %s", exception_text(std::current_exception()));
  }
  if (options_.content_worker) {
    options_.content_worker->set_user_name(user_name);
    options_.content_worker->start_worker();
  }
}

ActivityManager::~ActivityManager() {
  manager_event.set();
  for (const auto& tracker : handed_off_trackers()) {
    if (tracker) tracker->stop();
  }
  std::lock_guard lock(thread_mutex_);
  if (app_thread_) abandoned_threads_.push_back(std::move(*app_thread_));
  for (auto& t : abandoned_threads_) {
    if (t.thread.joinable()) t.thread.join();
  }
}

std::optional<ActiveProcess> ActivityManager::get_active_window_process() {
  try {
    platform::WindowsPort& windows = windows_;
    auto window = windows.foreground_window();
    if (!window) return std::nullopt;
    const platform::ProcessId pid = windows.window_process_id(*window);
    ActiveProcess process{windows.process_executable_name(pid), pid};
    if (!windows.process_running(pid)) return std::nullopt;
    return process;
  } catch (...) {
    return std::nullopt;
  }
}

std::shared_ptr<AllTrackers> ActivityManager::add_tracker(const ActiveProcess& process) {
  if (options_.tracker_factory) return options_.tracker_factory(process);
  return ApplicationTrackerFactory::create_tracker(process, options_.trackers);
}

std::array<std::shared_ptr<AllTrackers>, 2> ActivityManager::handed_off_trackers() {
  std::lock_guard lock(tracker_lock);
  return {last_tracker, current_tracker};
}

void ActivityManager::wait(std::chrono::milliseconds duration) {
  // A stop ends the pause at once instead of after the full poll interval.
  manager_event.wait_for(duration);
}

void ActivityManager::flush_queue() {
  if (!options_.queue_flusher) return;
  std::optional<std::string> gateway_url;
  if (options_.gateway_url) gateway_url = options_.gateway_url();
  options_.queue_flusher->flush(gateway_url);
}

void ActivityManager::finish_previous_run() {
  // A run that ended by a failure, not by stop, leaves its execution thread and tracker running;
  // a thread that outlived the clean-up's join may still be publishing. Both would otherwise run
  // beside the new run's thread once the stop signal is cleared.
  std::vector<ExecutionThread> threads;
  {
    std::lock_guard lock(thread_mutex_);
    if (app_thread_) {
      threads.push_back(std::move(*app_thread_));
      app_thread_.reset();
    }
    for (auto& t : abandoned_threads_) threads.push_back(std::move(t));
    abandoned_threads_.clear();
  }
  if (threads.empty()) return;

  log_.info("Stopping the tracker execution thread of the previous run");
  manager_event.set();
  for (const auto& tracker : handed_off_trackers()) {
    if (!tracker) continue;
    try {
      tracker->stop();
    } catch (...) {
      log_.error("Error stopping tracker: %s", exception_text(std::current_exception()));
    }
  }
  for (auto& t : threads) {
    if (t.thread.joinable()) t.thread.join();
  }
}

void ActivityManager::track_activity() {
  unsigned long stops_at_start;
  {
    std::lock_guard lock(stop_mutex_);
    stops_at_start = stops_;
  }
  finish_previous_run();

  {
    // Retiring the previous run's thread can take as long as its final publication; a stop in
    // that time (quit) ends this run before it begins instead of being cleared by it.
    std::lock_guard lock(stop_mutex_);
    if (stops_ != stops_at_start) {
      log_.debug("Activity manager stopped before the tracking run began");
      return;
    }
    ++runs_;
    manager_event.clear();
    cleanup_event.clear();
    // Still under the stop lock: a stop sees either the previous run or this one, never this
    // run's cleared signal with the previous run's slot or thread.
    {
      // Whatever the previous run left in the slot was stopped with it.
      std::lock_guard slot(tracker_lock);
      current_tracker.reset();
      last_tracker.reset();
    }
    auto finished = std::make_shared<ManualResetEvent>();
    std::lock_guard threads(thread_mutex_);
    app_thread_ = ExecutionThread{std::thread([this, finished] {
                                    set_current_thread_name("TrackerExecutionThread");
                                    tracking_thread_loop();
                                    finished->set();
                                  }),
                                  finished};
  }
  std::shared_ptr<AllTrackers> previous_tracker;
  std::optional<platform::ProcessId> current_pid;
  log_.debug("Main tracking loop started, TrackerExecutionThread spawned");

  // Flush failures are not contained: they end the run (the lifecycle reports them).
  flush_queue();
  SysTime last_flush = options_.clock->now();

  while (!manager_event.is_set()) {
    try {
      auto process = get_active_window_process();
      if (process &&
          (!previous_tracker || static_cast<int>(process->pid) != previous_tracker->pid())) {
        if (current_pid == process->pid) {
          // Already acted on: an untracked process, or one whose tracker could not be made.
          wait(options_.poll_interval);
          continue;
        }
        current_pid = process->pid;
        log_.debug("Active window changed: process=%s pid=%d", process->name, process->pid);

        std::shared_ptr<AllTrackers> tracker;
        try {
          tracker = add_tracker(*process);
        } catch (...) {
          log_.error("Error adding new tracker: %s", exception_text(std::current_exception()));
          wait(options_.poll_interval);
          continue;
        }
        if (!tracker) {
          log_.debug("No tracker for process %s — not a tracked application", process->name);
        } else {
          log_.debug("Created tracker %s for pid=%d", class_name(*tracker), process->pid);
        }

        if (previous_tracker) {
          try {
            log_.debug("Stopping previous tracker %s (pid=%d)", class_name(*previous_tracker),
                       previous_tracker->pid());
            previous_tracker->stop();
          } catch (...) {
            log_.error("Error handling last tracker: %s", exception_text(std::current_exception()));
          }
        }

        {
          std::lock_guard lock(tracker_lock);
          current_tracker = tracker;
          last_tracker = tracker;
        }
        // A stop that read last_tracker just before this hand-off did not see the new tracker.
        if (tracker && manager_event.is_set()) tracker->stop();
        previous_tracker = tracker;
      }
    } catch (...) {
      log_.error("Error in main app loop: %s", exception_text(std::current_exception()));
    }

    if (options_.clock->now() - last_flush > options_.flush_interval) {
      log_.debug("Flushing offline queue (periodic)");
      flush_queue();
      last_flush = options_.clock->now();
    }
    wait(options_.poll_interval);
  }
}

void ActivityManager::tracking_thread_loop() {
  std::shared_ptr<AllTrackers> tracker;
  log_.debug("TrackerExecutionThread started");
  while (!manager_event.is_set()) {
    try {
      bool picked_up = false;
      {
        std::lock_guard lock(tracker_lock);
        if (!tracker && current_tracker) {
          tracker = std::move(current_tracker);  // leaves the slot empty
          picked_up = true;
        }
      }
      if (picked_up) {
        log_.debug("Picked up tracker: %s (pid=%d)", tracker->process_name(), tracker->pid());
      }
      if (tracker) {
        log_.debug("Starting track() for %s", tracker->process_name());
        tracker->track();
        log_.debug("track() finished for %s", tracker->process_name());
        tracker.reset();
      }
      wait(options_.poll_interval);
    } catch (...) {
      log_.error("Error in app thread loop: %s", exception_text(std::current_exception()));
      tracker.reset();
      wait(options_.poll_interval);
    }
  }
}

void ActivityManager::stop() {
  try {
    log_.info("Stopping activity manager...");
    // What this stop cleans up is the run of this moment: the lifecycle may begin the next run
    // as soon as this one returns, and that run's tracker and thread are not this stop's.
    std::shared_ptr<AllTrackers> tracker;
    std::shared_ptr<ManualResetEvent> thread_finished;
    unsigned long run;
    {
      std::lock_guard lock(stop_mutex_);
      ++stops_;
      run = runs_;
      manager_event.set();
      {
        std::lock_guard slot(tracker_lock);
        tracker = last_tracker;
      }
      std::lock_guard threads(thread_mutex_);
      if (app_thread_) thread_finished = app_thread_->finished;
    }
    try {
      cleanup_run(std::move(tracker), std::move(thread_finished), run);
    } catch (...) {
      log_.error("Error during cleanup: %s", exception_text(std::current_exception()));
    }
  } catch (...) {
    log_.error("Error stopping activity manager: %s", exception_text(std::current_exception()));
  }
}

void ActivityManager::cleanup(std::shared_ptr<AllTrackers> tracker,
                              std::shared_ptr<ManualResetEvent> finished) {
  unsigned long run;
  {
    std::lock_guard lock(stop_mutex_);
    run = runs_;
  }
  cleanup_run(std::move(tracker), std::move(finished), run);
}

void ActivityManager::cleanup_run(std::shared_ptr<AllTrackers> tracker,
                                  std::shared_ptr<ManualResetEvent> finished, unsigned long run) {
  if (tracker) {
    try {
      tracker->stop();
    } catch (...) {
      log_.error("Error stopping tracker: %s", exception_text(std::current_exception()));
    }
  }

  try {
    // The thread stays registered while we wait, so that a run beginning meanwhile joins it before
    // it clears the stop signal.
    if (finished) {
      const bool ended = finished->wait_for(options_.join_timeout);
      if (!ended) log_.error("App thread did not finish within 5 second timeout");
      std::optional<ExecutionThread> thread;
      {
        std::lock_guard lock(thread_mutex_);
        // Unless the next run has already taken (and joined) it.
        if (app_thread_ && app_thread_->finished == finished) {
          thread = std::move(app_thread_);
          app_thread_.reset();
        }
        // Forgotten by this clean-up; the next run joins it before it begins.
        if (thread && !ended) abandoned_threads_.push_back(std::move(*thread));
      }
      if (thread && ended) thread->thread.join();
    }
  } catch (...) {
    log_.error("Error stopping app thread: %s", exception_text(std::current_exception()));
  }

  if (options_.content_worker) {
    try {
      options_.content_worker->shutdown();
    } catch (...) {
      log_.error("Error shutting down com manager process: %s",
                 exception_text(std::current_exception()));
    }
  }

  log_.info("Shutdown complete");
  std::lock_guard lock(stop_mutex_);
  // A run that began while this clean-up was busy is not cleaned up by it: a quit waiting for
  // cleanup_event must wait for that run's own.
  if (runs_ == run) cleanup_event.set();
}

bool ActivityManager::wait_for_cleanup() {
  cleanup_event.wait();
  return true;
}

bool ActivityManager::app_thread_alive() const {
  std::lock_guard lock(thread_mutex_);
  return app_thread_ && !app_thread_->finished->is_set();
}

}  // namespace orvane
