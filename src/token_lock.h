#pragma once

// The token store's re-entrant lock. It is held across whole token changes, network calls and
// back-off waits included, so nothing that may wait for another thread runs under it: work handed
// over while the calling thread holds the lock (the store's events) runs once that thread's
// outermost hold has been released, in the order handed over.

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orvane {

class TokenLock {
 public:
  TokenLock() = default;
  TokenLock(const TokenLock&) = delete;
  TokenLock& operator=(const TokenLock&) = delete;

  // Lockable, so std::lock_guard and std::unique_lock work with it; re-entrant.
  void lock();
  bool try_lock();
  // Releasing the outermost hold runs the work handed over during it, on this thread, after the
  // lock is free. The work must not throw.
  void unlock();

  bool held_by_this_thread() const;

  // Runs `work` after the calling thread's outermost hold ends, or at once when it holds none.
  void after_release(std::function<void()> work);

 private:
  std::mutex mutex_;
  std::atomic<std::thread::id> owner_{};
  // Touched only by the owner.
  int depth_ = 0;
  std::vector<std::function<void()>> pending_;
};

}  // namespace orvane
