#pragma once

// The in-process lock of every system's channel: one putter and one taker of this process at a
// time, each giving up at its deadline.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace orvane::platform {

// A mutex whose acquisition can be given up at a deadline, built from a plain mutex and a
// condition variable: ThreadSanitizer does not follow std::timed_mutex's timed lock and reports
// races that are none. Meets Lockable, so std::unique_lock and std::scoped_lock take it.
class TimedLock {
 public:
  void lock() {
    std::unique_lock guard(mutex_);
    released_.wait(guard, [&] { return !held_; });
    held_ = true;
  }
  bool try_lock() {
    std::lock_guard guard(mutex_);
    if (held_) return false;
    held_ = true;
    return true;
  }
  // False when the lock was still held by another at `until`.
  bool try_lock_until(std::chrono::steady_clock::time_point until) {
    std::unique_lock guard(mutex_);
    if (!released_.wait_until(guard, until, [&] { return !held_; })) return false;
    held_ = true;
    return true;
  }
  void unlock() {
    {
      std::lock_guard guard(mutex_);
      held_ = false;
    }
    released_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
};

// Takes the lock of `lock` by `until`, or without limit when there is no deadline; false when it
// was still held by another then. A deadline already past is one try.
inline bool lock_in_time(std::unique_lock<TimedLock>& lock,
                         const std::optional<std::chrono::steady_clock::time_point>& until) {
  if (!until) {
    lock.lock();
    return true;
  }
  if (std::chrono::steady_clock::now() >= *until) return lock.try_lock();
  return lock.try_lock_until(*until);
}

}  // namespace orvane::platform
