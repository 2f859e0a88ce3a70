#pragma once

// Base of every window tracker: the sampling loop that turns samples of one application process
// into entries, carries start times across unchanged samples and publishes each entry that ends.

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "app/app_name.h"
#include "app/com_messages.h"
#include "app/entry.h"
#include "app/trackers/away_watcher.h"
#include "logs/custom_logger.h"
#include "utils/clock.h"
#include "utils/exception_text.h"
#include "utils/manual_reset_event.h"
#include "utils/time_stamps.h"

namespace orvane {

// Pause between the end of one sample and the start of the next.
inline constexpr std::chrono::seconds SAMPLE_INTERVAL{15};
// How far past its due time the next reading of the clock may come before the loop takes it that
// the program was not running meanwhile (the computer slept or hibernated, the process was
// frozen, the clock was set forward). Late by more than this, the entry in progress ends at its
// last sample plus the interval.
inline constexpr std::chrono::seconds GAP_MARGIN{120};

// What the factory creates a tracker with.
struct TrackerProps {
  std::string process_name;
  int pid = 0;
  AppName app_name = AppName::GENERIC;
};

// Publishes an entry that has ended. The publisher closes the entry itself (calculate_duration)
// and may throw; the tracker contains every failure.
class EntryPublisher {
 public:
  virtual ~EntryPublisher() = default;
  virtual void publish(AppName source_kind, BaseEntry& entry) = 0;
};

// The publisher of a tracker built without one: closes the entry and logs it at debug level.
class ClosingPublisher final : public EntryPublisher {
 public:
  explicit ClosingPublisher(const Clock& clock = system_clock()) : clock_(clock) {}
  void publish(AppName source_kind, BaseEntry& entry) override;

 private:
  const Clock& clock_;
};

// The ClosingPublisher of trackers built without a publisher; never destroyed.
EntryPublisher& default_publisher();

// Everything a tracker is built with besides TrackerProps. A null publisher means
// default_publisher(); without a broker every content request fails; the logger is required (a
// tracker built without one throws std::invalid_argument). The program gives its trackers the
// activity-event publisher, the content broker and the application logger.
struct TrackerServices {
  Clock* clock = &system_clock();
  std::chrono::milliseconds sample_interval = SAMPLE_INTERVAL;
  EntryPublisher* publisher = nullptr;
  ContentBroker* broker = nullptr;
  Logger* logger = nullptr;  // where the loop reports; required
  // Whether the user is away from the keyboard; null: the rule is off and the loop never asks.
  AwayWatcher* away = nullptr;
  // The wait between samples: at most `interval`, ended early by `stop`; true when `stop` is set.
  // Empty: a timed wait on the signal. Tests use it to run the wait in virtual time and to put
  // time in which the program did not run (a sleep, a clock change) into it.
  std::function<bool(ManualResetEvent& stop, std::chrono::milliseconds interval)> wait{};
};

// Where the loop stands against the wall clock: when its last sample ended, and whether the time
// since a reading holds a gap in which the program could not sample. A gap is a reading more than
// GAP_MARGIN past the moment it was due, or a reading earlier than the one before it (the clock
// was set back). Ordinary waits and samples never make one.
class SamplingTimeline {
 public:
  SamplingTimeline(const Clock& clock, std::chrono::milliseconds interval)
      : clock_(clock), interval_(interval) {}

  // Notes the present moment as the end of the last sample (failed or not).
  void sample_ended() { last_sample_end_ = clock_.now(); }
  // The gap in the wait that followed the last sample: the present moment against the end of
  // that sample plus the interval. Negative for a clock set back; none without a gap.
  std::optional<std::chrono::seconds> gap_after_wait() const;
  // The gap inside a sample that began at `began` and has just returned (a content request held
  // up across a sleep); none without a gap.
  std::optional<std::chrono::seconds> gap_in_sample(SysTime began) const;
  // The latest moment an entry in progress may end at after a gap: the end of the last sample
  // plus the interval. Before any sample, the present moment.
  SysTime last_sample_end_plus_interval() const;

 private:
  // The gap between `expected` and the present reading `now`, where `earliest` is the earliest
  // reading the wall clock can give when it is not set back.
  static std::optional<std::chrono::seconds> gap(SysTime earliest, SysTime expected, SysTime now);

  const Clock& clock_;
  std::chrono::milliseconds interval_;
  std::optional<SysTime> last_sample_end_;
};

// What the dispatcher holds: any tracker, whatever its entry kind.
class WindowTracker {
 public:
  explicit WindowTracker(const TrackerProps& props, TrackerServices services = {});
  virtual ~WindowTracker() = default;
  WindowTracker(const WindowTracker&) = delete;
  WindowTracker& operator=(const WindowTracker&) = delete;

  // Runs the sampling loop until stopped; never lets a failure escape.
  virtual void track() = 0;
  // Sets stop_event: from any thread, any number of times, also before track; returns at once.
  virtual void stop();

  const std::string& process_name() const { return process_name_; }
  int pid() const { return pid_; }
  AppName name() const { return name_; }
  bool stop_requested() const { return stop_event.is_set(); }

  Clock& clock() const { return *services_.clock; }
  std::chrono::milliseconds sample_interval() const { return services_.sample_interval; }
  EntryPublisher& publisher() const;
  ContentBroker* broker() const;
  Logger& tracker_logger() const { return *services_.logger; }

  // Set by stop, never cleared.
  ManualResetEvent stop_event;

 protected:
  // The present UTC time without its fractional second, as a UTC stamp.
  std::string now_stamp() const;
  // Hands an ended entry to the publisher; logs "Error in log_entry: %s" instead of failing.
  void publish_entry(BaseEntry& entry);
  // The wait between samples (TrackerServices::wait); true when the tracker was stopped.
  bool wait_between_samples();
  // Logs the gap that the loop detected.
  void report_gap(std::chrono::seconds gap);
  // Sends "get_content" for name_. Success: the result parsed as JSON (a parse failure throws).
  // Failure: logs "Failed to get content from {app}: {error}" and gives nothing.
  std::optional<Json> request_content_json();

  std::string process_name_;
  int pid_ = 0;
  AppName name_ = AppName::GENERIC;
  TrackerServices services_;
};

template <class Entry>
class BaseWindowTracker : public WindowTracker {
 public:
  using EntryType = Entry;
  using WindowTracker::WindowTracker;

  void track() override;

  // True when curr (the new sample) no longer continues prev (the entry in progress). May change
  // either entry to merge the sample. An entry compared with itself is never a change.
  virtual bool significant_change(Entry& curr, Entry& prev) = 0;
  // Takes one sample now; the entry's start_time is `start_time` and its process_name the
  // tracker's. Returns an entry even when the application cannot be read.
  virtual Entry create_entry(const std::string& start_time) = 0;
  // Publishes an ended entry through the tracker's publisher; never lets a failure escape.
  virtual void log_entry(Entry& entry) { publish_entry(entry); }

  // A property record read from the application through the content broker. Bad JSON text or a
  // member the record lacks throws; a failed request gives a record with all defaults.
  template <class Props>
  Props get_doc_content() {
    std::optional<Json> content = request_content_json();
    if (!content) return Props{};
    return Props::from_json(*content);
  }

  // A copy of the most recent accepted sample; empty before the first. Safe from any thread
  // while the loop runs.
  std::optional<Entry> last_entry() const {
    std::lock_guard lock(last_entry_lock_);
    return last_entry_;
  }

 private:
  void set_last_entry(const std::optional<Entry>& entry) {
    std::lock_guard lock(last_entry_lock_);
    last_entry_ = entry;
  }
  // After a gap: publishes the entry in progress as ending at `ends_at` and leaves none, so that
  // the next sample begins a new entry.
  void end_at_gap(std::optional<Entry>& prev, std::chrono::seconds gap, SysTime ends_at);
  // The user went away after their input at `last_input`: the entry in progress ends one sample
  // interval after it, but not before its start nor after `sample` (the moment the sample
  // found the user away).
  void end_when_away(std::optional<Entry>& prev, SysTime last_input, SysTime sample);
  // Publishes the entry in progress, ending at `ends_at` (none: now), and leaves none.
  void end_early(std::optional<Entry>& prev, std::optional<SysTime> ends_at);

  mutable std::mutex last_entry_lock_;
  std::optional<Entry> last_entry_;
};

template <class Entry>
void BaseWindowTracker<Entry>::track() {
  std::optional<Entry> curr;
  std::optional<Entry> prev;
  SamplingTimeline timeline(clock(), services_.sample_interval);
  try {
    set_last_entry(std::nullopt);
    tracker_logger().debug("Tracker loop starting for %s (pid=%d)", process_name_, pid_);
    while (!stop_event.is_set()) {
      const SysTime began = clock().now();
      bool ended_at_gap = false;
      try {
        const std::optional<SysTime> away_since =
            services_.away ? services_.away->away_since(began) : std::nullopt;
        if (away_since) end_when_away(prev, *away_since, began);
        // Taken while the user is away too: what a sample does besides making the entry (the
        // Outlook sweeps) goes on; the entry itself is dropped below.
        curr = create_entry(utc_stamp(std::chrono::floor<std::chrono::seconds>(began)));
        if (const auto gap = timeline.gap_in_sample(began)) {
          // What the sample returned belongs after the gap: it begins a new entry.
          end_at_gap(prev, *gap, timeline.last_sample_end_plus_interval());
          ended_at_gap = true;
          curr->start_time = now_stamp();
        }
        if (away_since) {
          // No entry covers the time away; the first sample after input begins a new one.
          curr.reset();
        } else if (curr->excluded) {
          // Like a process that gets no tracker coming to the front: the entry in progress ends
          // now, and nothing of this sample is kept.
          if (prev) {
            tracker_logger().debug("Sample of %s is not recorded — logging previous entry",
                                   process_name_);
            end_early(prev, std::nullopt);
          }
          curr.reset();
        } else if (prev && !ended_at_gap) {
          if (significant_change(*curr, *prev)) {
            tracker_logger().debug("Significant change detected in %s — logging previous entry",
                                   process_name_);
            try {
              log_entry(*prev);
            } catch (...) {
              tracker_logger().error("Error logging previous entry: %s",
                                     exception_text(std::current_exception()));
            }
            // The time spent publishing belongs to neither entry.
            curr->start_time = now_stamp();
          } else {
            curr->start_time = prev->start_time;
          }
        }
        if (curr) {
          prev = curr;
          set_last_entry(curr);
        }
      } catch (...) {
        tracker_logger().error("Error during app iteration: %s",
                               exception_text(std::current_exception()));
        // A failed sample that was held up across a gap still ends the entry in progress.
        if (const auto gap = timeline.gap_in_sample(began); gap && !ended_at_gap)
          end_at_gap(prev, *gap, timeline.last_sample_end_plus_interval());
      }
      timeline.sample_ended();
      const bool stopped = wait_between_samples();
      // Also when stopped: a stop that comes after a gap (the lock screen after a resume) must
      // not stretch the final entry across it.
      if (const auto gap = timeline.gap_after_wait())
        end_at_gap(prev, *gap, timeline.last_sample_end_plus_interval());
      if (stopped) break;
    }
    if (prev && curr && !significant_change(*curr, *prev)) {
      tracker_logger().debug("Tracker stopping for %s — logging final entry", process_name_);
      // The final entry is the last accepted sample; once closed by the publisher it is also
      // what last_entry() gives.
      log_entry(*prev);
      set_last_entry(prev);
    }
  } catch (...) {
    tracker_logger().error("Error in tracker for %s: %s", process_name_,
                           exception_text(std::current_exception()));
  }
}

template <class Entry>
void BaseWindowTracker<Entry>::end_at_gap(std::optional<Entry>& prev, std::chrono::seconds gap,
                                          SysTime ends_at) {
  report_gap(gap);
  end_early(prev, ends_at);
}

template <class Entry>
void BaseWindowTracker<Entry>::end_when_away(std::optional<Entry>& prev, SysTime last_input,
                                             SysTime sample) {
  if (!prev) return;
  SysTime ends_at = std::min(last_input + services_.sample_interval, sample);
  // An entry whose start cannot be read is left to the publisher, which reports it.
  try {
    ends_at = std::max(ends_at, parse_iso8601(prev->start_time));
  } catch (...) {
  }
  end_early(prev, ends_at);
}

template <class Entry>
void BaseWindowTracker<Entry>::end_early(std::optional<Entry>& prev,
                                         std::optional<SysTime> ends_at) {
  if (!prev) return;
  prev->closes_at = ends_at;
  try {
    log_entry(*prev);
  } catch (...) {
    tracker_logger().error("Error logging previous entry: %s",
                           exception_text(std::current_exception()));
  }
  set_last_entry(prev);
  prev.reset();
}

}  // namespace orvane
