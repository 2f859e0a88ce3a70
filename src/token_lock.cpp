#include "token_lock.h"

#include <utility>

namespace orvane {

void TokenLock::lock() {
  if (held_by_this_thread()) {
    ++depth_;
    return;
  }
  mutex_.lock();
  owner_.store(std::this_thread::get_id());
  depth_ = 1;
}

bool TokenLock::try_lock() {
  if (held_by_this_thread()) {
    ++depth_;
    return true;
  }
  if (!mutex_.try_lock()) return false;
  owner_.store(std::this_thread::get_id());
  depth_ = 1;
  return true;
}

void TokenLock::unlock() {
  if (--depth_ > 0) return;
  std::vector<std::function<void()>> work = std::move(pending_);
  pending_.clear();
  owner_.store(std::thread::id{});
  mutex_.unlock();
  for (auto& w : work) w();
}

bool TokenLock::held_by_this_thread() const {
  return owner_.load() == std::this_thread::get_id();
}

void TokenLock::after_release(std::function<void()> work) {
  if (held_by_this_thread()) {
    pending_.push_back(std::move(work));
    return;
  }
  work();
}

}  // namespace orvane
