#pragma once

#include <chrono>
#include <mutex>
#include <vector>

#include "utils/clock.h"

namespace orvane::test {

// Virtual wall-clock time for tests: starts at a fixed moment, moves only when told to (set,
// advance) or when someone sleeps on it. Safe to use from several threads.
class FakeClock final : public Clock {
 public:
  // 2026-03-02T09:15:00Z
  static constexpr std::chrono::sys_seconds kDefaultStart{std::chrono::seconds(1772442900)};

  explicit FakeClock(SysTime start = kDefaultStart) : now_(start) {}

  SysTime now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  // Advances the virtual time by `duration` and returns at once; sleeps() keeps the duration.
  void sleep_for(Seconds duration) override {
    std::lock_guard lock(mutex_);
    sleeps_.push_back(duration.count());
    now_ += std::chrono::duration_cast<SysTime::duration>(duration);
  }
  // The length in seconds of every sleep_for so far, in order.
  std::vector<double> sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

  void set(SysTime t) {
    std::lock_guard lock(mutex_);
    now_ = t;
  }
  template <class Rep, class Period>
  void advance(std::chrono::duration<Rep, Period> d) {
    std::lock_guard lock(mutex_);
    now_ += std::chrono::duration_cast<SysTime::duration>(d);
  }

 private:
  mutable std::mutex mutex_;
  SysTime now_;
  std::vector<double> sleeps_;
};

}  // namespace orvane::test
