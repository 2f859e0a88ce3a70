#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/message_box.h"

namespace orvane::contract {

// Shows a box on a thread of its own and tells whether show() has returned.
class BoxOnItsThread {
 public:
  BoxOnItsThread(platform::MessageBoxPort& boxes, platform::MessageBoxKind kind, std::string title,
                 std::string text)
      : thread_([&boxes, this, kind, title = std::move(title), text = std::move(text)] {
          boxes.show(kind, title, text);
          returned_ = true;
        }) {}
  ~BoxOnItsThread() { thread_.join(); }
  BoxOnItsThread(const BoxOnItsThread&) = delete;
  BoxOnItsThread& operator=(const BoxOnItsThread&) = delete;

  bool returned() const { return returned_; }
  // Whether show() returns within `limit`.
  bool returns_within(std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!returned_) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

 private:
  std::atomic<bool> returned_{false};
  std::thread thread_;
};

}  // namespace orvane::contract
