#pragma once

// The activity manager: the foreground dispatcher that decides which tracker runs, the tracker
// execution thread that runs them one after the other, the offline-queue flushes of a run, and the
// orderly shutdown of both threads and of the content worker.

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/trackers/tracker_factory.h"
#include "logs/custom_logger.h"
#include "platform/windows_port.h"
#include "utils/clock.h"
#include "utils/manual_reset_event.h"

namespace orvane {

// How often the dispatcher asks which process is in front, and the execution thread looks for a
// handed-off tracker.
inline constexpr std::chrono::milliseconds POLL_INTERVAL{1000};
// Least time between two periodic flushes of the offline queue.
inline constexpr std::chrono::milliseconds QUEUE_FLUSH_INTERVAL{60000};
// How long clean-up waits for the execution thread (the running tracker's final publication).
inline constexpr std::chrono::milliseconds APP_THREAD_JOIN_TIMEOUT{5000};

// Re-sends what the offline queue holds through the request handler with the given activity
// gateway base URL. A failure escapes and ends the tracking run.
class QueueFlusher {
 public:
  virtual ~QueueFlusher() = default;
  virtual void flush(const std::optional<std::string>& gateway_url) = 0;
};

// The content broker as the manager drives it.
class ContentWorkerControl {
 public:
  virtual ~ContentWorkerControl() = default;
  virtual void set_user_name(const std::string& user_name) = 0;
  virtual void start_worker() = 0;
  virtual void shutdown() = 0;
};

// Names the calling thread: for the system (truncated where the system limits the length) and for
// current_thread_name().
void set_current_thread_name(const std::string& name);
// The name given with set_current_thread_name on this thread, else empty.
const std::string& current_thread_name();

struct ActivityManagerOptions {
  // Makes the tracker for a process (or null for none); empty: ApplicationTrackerFactory with
  // `trackers`.
  std::function<std::shared_ptr<AllTrackers>(const ActiveProcess&)> tracker_factory;
  TrackerEnvironment trackers;
  // Null: nothing is flushed.
  QueueFlusher* queue_flusher = nullptr;
  // The activity gateway base URL, computed before every flush; empty: none.
  std::function<std::optional<std::string>()> gateway_url;
  // The organisation key of the signed-in account; empty or absent gives "Unknown".
  std::function<std::optional<std::string>()> orgkey;
  // Tells the loggers the user id; empty: set_user_id.
  std::function<void(const std::string&)> set_user_id;
  // Null: there is no content worker to start or shut down.
  ContentWorkerControl* content_worker = nullptr;
  // Times the periodic flush.
  Clock* clock = &system_clock();
  std::chrono::milliseconds poll_interval = POLL_INTERVAL;
  std::chrono::milliseconds flush_interval = QUEUE_FLUSH_INTERVAL;
  std::chrono::milliseconds join_timeout = APP_THREAD_JOIN_TIMEOUT;
};

// Known in the system as _ActivityManager (reserved spelling in C++).
class ActivityManager {
 public:
  // Tells the loggers and the content broker the user name and starts the content worker. The
  // foreground is read from `windows`.
  ActivityManager(platform::WindowsPort& windows, Logger& log, ActivityManagerOptions options = {});
  // Ends and joins every thread the manager started (a test's manager; the process-wide one is
  // never destroyed).
  ~ActivityManager();
  ActivityManager(const ActivityManager&) = delete;
  ActivityManager& operator=(const ActivityManager&) = delete;

  // The process owning the foreground window, if it still runs; absent on any failure.
  std::optional<ActiveProcess> get_active_window_process();
  std::shared_ptr<AllTrackers> add_tracker(const ActiveProcess& process);

  // One tracking run on the calling thread; returns when the manager is stopped. A failed queue
  // flush escapes and ends the run without stopping the execution thread; the next run stops
  // and joins that thread (its tracker publishes its final entry) before it begins, and returns
  // at once if stop is called meanwhile.
  void track_activity();
  // The body of "TrackerExecutionThread".
  void tracking_thread_loop();
  // Ends the run and cleans up. Called from another thread than the run's.
  void stop();
  // Stops the tracker, waits for the execution thread that signals `thread_finished` (at most the
  // join timeout) and shuts the content worker down; then sets cleanup_event.
  void cleanup(std::shared_ptr<AllTrackers> last_tracker,
               std::shared_ptr<ManualResetEvent> thread_finished);
  // Blocks until a clean-up has completed; returns true.
  bool wait_for_cleanup();

  // Whether the execution thread of the current (or failed) run exists and has not ended.
  bool app_thread_alive() const;

  ManualResetEvent manager_event;
  ManualResetEvent cleanup_event;
  // Guards current_tracker and last_tracker; held only for their assignment and the pick-up.
  std::mutex tracker_lock;
  // The hand-off slot: created by the dispatcher, not yet picked up by the execution thread.
  std::shared_ptr<AllTrackers> current_tracker;
  // The tracker the dispatcher handed off most recently (null when the process in front got
  // none).
  std::shared_ptr<AllTrackers> last_tracker;

 private:
  struct ExecutionThread {
    std::thread thread;
    std::shared_ptr<ManualResetEvent> finished;
  };

  void flush_queue();
  void finish_previous_run();
  // cleanup for the run counted `run`: cleanup_event is set only while no later run has begun.
  void cleanup_run(std::shared_ptr<AllTrackers> last_tracker,
                   std::shared_ptr<ManualResetEvent> thread_finished, unsigned long run);
  // The trackers the dispatcher handed off: the one it handed off last (running) and the one still
  // waiting in the slot.
  std::array<std::shared_ptr<AllTrackers>, 2> handed_off_trackers();
  void wait(std::chrono::milliseconds duration);

  platform::WindowsPort& windows_;
  ActivityManagerOptions options_;
  Logger& log_;
  // Counts the calls of stop, so that a run can tell a stop that came while it was retiring the
  // previous run's thread from the one it is about to clear. Guarded by stop_mutex_.
  std::mutex stop_mutex_;
  unsigned long stops_ = 0;
  // Counts the runs that began, so that a clean-up still busy when the next run began does not
  // signal cleanup_event for that run. Guarded by stop_mutex_.
  unsigned long runs_ = 0;
  mutable std::mutex thread_mutex_;
  std::optional<ExecutionThread> app_thread_;
  // Execution threads that outlived the join timeout; joined before the next run begins.
  std::vector<ExecutionThread> abandoned_threads_;
};

// The process-wide activity manager, built by the program (app/program.cpp) at the first call,
// which starts the content worker.
ActivityManager& activity_manager();

}  // namespace orvane
