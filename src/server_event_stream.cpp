#include "server_event_stream.h"

namespace orvane {

EventStreams::Slot::~Slot() {
  owner_.release();
}

EventStreams::EventStreams(std::size_t max_open) : max_open_(max_open) {}

std::shared_ptr<EventStreams::Slot> EventStreams::try_open() {
  std::lock_guard lock(mutex_);
  if (closed_ || open_ >= max_open_) return nullptr;
  ++open_;
  return std::make_shared<Slot>(*this);
}

void EventStreams::release() {
  std::lock_guard lock(mutex_);
  --open_;
}

void EventStreams::close_all() {
  std::lock_guard lock(mutex_);
  closed_ = true;
}

std::size_t EventStreams::open_count() const {
  std::lock_guard lock(mutex_);
  return open_;
}

}  // namespace orvane
