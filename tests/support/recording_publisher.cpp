#include "support/recording_publisher.h"

#include <stdexcept>

namespace orvane::test {

void RecordingPublisher::publish(AppName source_kind, BaseEntry& entry) {
  std::optional<std::string> failure;
  std::function<void()> hook;
  {
    std::lock_guard lock(mutex_);
    ++attempts_;
    failure = failure_;
    hook = hook_;
  }
  if (failure) {
    if (hook) hook();
    changed_.notify_all();
    throw std::runtime_error(*failure);
  }
  entry.calculate_duration(clock_);
  Json json = entry.to_json();
  {
    std::lock_guard lock(mutex_);
    records_.push_back({source_kind, std::move(json)});
  }
  changed_.notify_all();
  if (hook) hook();
}

void RecordingPublisher::fail_with(std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(message);
}

void RecordingPublisher::on_publish(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

std::vector<RecordingPublisher::Record> RecordingPublisher::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

std::vector<Json> RecordingPublisher::entries() const {
  std::lock_guard lock(mutex_);
  std::vector<Json> out;
  for (const Record& r : records_) out.push_back(r.entry);
  return out;
}

std::size_t RecordingPublisher::count() const {
  std::lock_guard lock(mutex_);
  return records_.size();
}

std::size_t RecordingPublisher::attempts() const {
  std::lock_guard lock(mutex_);
  return attempts_;
}

bool RecordingPublisher::wait_for_count(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return records_.size() >= n; });
}

}  // namespace orvane::test
