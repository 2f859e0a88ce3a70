#include "server_event_stream.h"

namespace orvane {

EventStreams::Slot::~Slot() {
  owner_.release();
}

EventStreams::EventStreams(std::size_t max_open, std::chrono::milliseconds departure_check)
    : max_open_(max_open), departure_check_(departure_check) {}

std::shared_ptr<EventStreams::Slot> EventStreams::try_open() {
  std::lock_guard lock(mutex_);
  if (closed_ || open_ >= max_open_) return nullptr;
  ++open_;
  return std::make_shared<Slot>(*this);
}

void EventStreams::release() {
  {
    std::lock_guard lock(mutex_);
    --open_;
  }
  changed_.notify_all();
}

void EventStreams::wait_while_open(const std::function<bool()>& client_present) {
  std::unique_lock lock(mutex_);
  while (!closed_) {
    if (changed_.wait_for(lock, departure_check_, [&] { return closed_; })) break;
    lock.unlock();
    const bool present = client_present();
    lock.lock();
    if (!present) break;
  }
}

void EventStreams::close_all() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

std::size_t EventStreams::open_count() const {
  std::lock_guard lock(mutex_);
  return open_;
}

}  // namespace orvane
