#pragma once

#include <chrono>
#include <thread>

namespace orvane::test {

// Polls `pred` every millisecond until it holds (true) or `limit` of real time has passed
// (false). The limit is only an upper bound for a test that is about to fail.
template <class Pred>
bool wait_until(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace orvane::test
