#pragma once

// The changes other threads post to a tray icon, taken in order by the icon's own thread, which
// alone touches what the icon shows. Every backend's icon keeps one. Header-only: it needs no
// system and no library.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/tray.h"

namespace orvane::platform {

class TrayChangeQueue {
 public:
  // A change, or absent for the stop.
  using Posted = std::optional<TrayChange>;

  // `wake` is called after each change or the stop is queued, under the queue's lock, so that the
  // icon's thread learns of it in the order of the posts (a window message, say).
  explicit TrayChangeQueue(std::function<void()> wake = {}) : wake_(std::move(wake)) {}

  // Queues a change, or the stop; nothing is queued after the stop.
  void post(Posted posted) {
    std::lock_guard lock(mutex_);
    if (stop_posted_) return;
    if (!posted) stop_posted_ = true;
    queue_.push_back(std::move(posted));
    if (wake_) wake_();
    queued_.notify_one();
  }

  // What was queued since the last take, in order.
  std::deque<Posted> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(queue_, {});
  }

  // Whether the stop is queued, taken or not: a click then belongs to an icon that is going.
  bool stop_posted() const {
    std::lock_guard lock(mutex_);
    return stop_posted_;
  }

  // Returns once something is queued, or after `limit`.
  void wait_for(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    queued_.wait_for(lock, limit, [&] { return !queue_.empty(); });
  }

 private:
  const std::function<void()> wake_;
  mutable std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<Posted> queue_;
  bool stop_posted_ = false;
};

// A change applied to what an icon shows: each part it carries replaces the icon's.
inline void apply_tray_change(TrayChange change, TrayImagePtr& image, std::string& title,
                              std::vector<TrayMenuItem>& menu) {
  if (change.image) image = std::move(*change.image);
  if (change.title) title = std::move(*change.title);
  if (change.menu) menu = std::move(*change.menu);
}

}  // namespace orvane::platform
