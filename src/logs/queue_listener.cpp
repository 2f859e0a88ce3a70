#include "logs/queue_listener.h"

#include <algorithm>
#include <vector>

namespace orvane {
namespace {

// The listeners of the process, so that its end can wait for all of them without knowing which
// loggers exist. Never destroyed: threads may still make or end loggers while the process ends.
struct LiveListeners {
  std::mutex mutex;
  std::vector<QueueListener*> all;
};

LiveListeners& live_listeners() {
  static auto* const listeners = new LiveListeners;
  return *listeners;
}

void forget(QueueListener* listener) {
  LiveListeners& live = live_listeners();
  std::lock_guard lock(live.mutex);
  std::erase(live.all, listener);
}

}  // namespace

QueueListener::QueueListener(Deliver deliver) : deliver_(std::move(deliver)) {
  {
    LiveListeners& live = live_listeners();
    std::lock_guard lock(live.mutex);
    live.all.push_back(this);
  }
  try {
    thread_ = std::thread([this] { run(); });
  } catch (...) {
    forget(this);
    throw;
  }
}

QueueListener::~QueueListener() {
  forget(this);
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  delivered_.notify_all();
  thread_.join();
}

void QueueListener::enqueue(LogRecord record) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(record));
    ++enqueued_count_;
  }
  wake_.notify_one();
}

bool QueueListener::wait_delivered(Deadline deadline) {
  std::unique_lock lock(mutex_);
  const std::uint64_t target = enqueued_count_;
  delivered_.wait_until(lock, deadline, [&] { return delivered_count_ >= target || stopping_; });
  return delivered_count_ >= target;
}

bool QueueListener::wait_all_delivered(Deadline deadline) {
  LiveListeners& live = live_listeners();
  std::lock_guard lock(live.mutex);
  bool all = true;
  for (QueueListener* listener : live.all) all = listener->wait_delivered(deadline) && all;
  return all;
}

void QueueListener::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (stopping_) break;
    LogRecord record = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      deliver_(record);
    } catch (...) {
      // The delivery reports its own failures; nothing may end this thread.
    }
    lock.lock();
    ++delivered_count_;
    delivered_.notify_all();
  }
}

}  // namespace orvane
