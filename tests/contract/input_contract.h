#pragma once

// What every input backend promises (platform/input_port.h), written once and run against each:
// instantiate InputContract with a backend type that has
//   std::unique_ptr<platform::InputPort> make();
//   void give_input();   the user presses a key or moves the mouse, now

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "platform/input_port.h"

namespace orvane::contract {

template <class Backend>
class InputContract : public ::testing::Test {
 protected:
  std::chrono::milliseconds since() {
    const auto answer = input->time_since_last_input();
    EXPECT_TRUE(answer.has_value()) << "the backend cannot tell";
    return answer.value_or(std::chrono::milliseconds(-1));
  }

  Backend backend;
  std::unique_ptr<platform::InputPort> input = backend.make();
};
TYPED_TEST_SUITE_P(InputContract);

TYPED_TEST_P(InputContract, TheTimeSinceTheLastInputGrowsUntilTheNextInput) {
  using namespace std::chrono_literals;
  this->backend.give_input();
  const auto right_after = this->since();
  EXPECT_GE(right_after, 0ms);
  // A loaded machine may take a while between the input and the question, never this long.
  EXPECT_LT(right_after, 5s);

  std::this_thread::sleep_for(1200ms);
  const auto later = this->since();
  // The clocks behind the answer count in steps of up to a few tens of milliseconds.
  EXPECT_GE(later, right_after + 1100ms);

  this->backend.give_input();
  EXPECT_LT(this->since(), later);
}

REGISTER_TYPED_TEST_SUITE_P(InputContract, TheTimeSinceTheLastInputGrowsUntilTheNextInput);

}  // namespace orvane::contract
