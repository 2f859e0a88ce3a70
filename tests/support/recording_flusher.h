#pragma once

// A queue flush step that records each flush (its gateway URL and the thread it ran on) and can be
// made to fail at the n-th flush, for tests of the dispatcher and the tracking lifecycle.

#include <cstddef>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/activity_manager.h"

namespace orvane::test {

class RecordingFlusher final : public QueueFlusher {
 public:
  void flush(const std::optional<std::string>& gateway_url) override {
    std::lock_guard lock(mutex_);
    urls_.push_back(gateway_url);
    threads_.push_back(current_thread_name());
    if (fail_at_ && urls_.size() == *fail_at_) throw std::runtime_error("queue file is damaged");
  }
  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return urls_.size();
  }
  std::vector<std::optional<std::string>> urls() const {
    std::lock_guard lock(mutex_);
    return urls_;
  }
  std::vector<std::string> threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
  }
  // The n-th flush (counted from 1) throws "queue file is damaged".
  void fail_at(std::size_t n) {
    std::lock_guard lock(mutex_);
    fail_at_ = n;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::optional<std::string>> urls_;
  std::vector<std::string> threads_;
  std::optional<std::size_t> fail_at_;
};

}  // namespace orvane::test
