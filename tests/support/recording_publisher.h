#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/entry.h"
#include "app/trackers/base_tracker.h"
#include "utils/clock.h"

namespace orvane::test {

// An EntryPublisher for tests: closes each entry with the given clock, as the real publisher does,
// and keeps the JSON form of every published entry. Safe to use from several threads.
class RecordingPublisher final : public EntryPublisher {
 public:
  struct Record {
    AppName source_kind;
    Json entry;  // the JSON form after closing
  };

  explicit RecordingPublisher(const Clock& clock) : clock_(clock) {}

  void publish(AppName source_kind, BaseEntry& entry) override;

  // Makes every later publication throw std::runtime_error(message) before closing the entry;
  // absent restores normal publication.
  void fail_with(std::optional<std::string> message);
  // Runs inside every publication after the entry has been recorded (or before it fails), on the
  // publishing thread; for example to move a fake clock while "the request" runs.
  void on_publish(std::function<void()> hook);

  std::vector<Record> records() const;
  std::vector<Json> entries() const;
  std::size_t count() const;
  // Calls to publish, including those that failed.
  std::size_t attempts() const;
  // Waits until at least n entries were recorded; false when the time ran out first.
  bool wait_for_count(std::size_t n, std::chrono::milliseconds timeout) const;

 private:
  const Clock& clock_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Record> records_;
  std::size_t attempts_ = 0;
  std::optional<std::string> failure_;
  std::function<void()> hook_;
};

}  // namespace orvane::test
