#pragma once

// What every session mutex backend promises (platform/session_mutex.h), written once and run
// against each: instantiate SessionMutexContract with a backend type that has
// `std::unique_ptr<platform::SessionMutexPort> make()` and
// `platform::MutexOutcome outcome_in_another_process(name)`, which asks a second process of the
// same session to acquire the name and answers what it saw.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/session_mutex.h"

namespace orvane::contract {

// How the second process of outcome_in_another_process reports what it saw: its exit status.
inline int exit_status_of(platform::MutexOutcome outcome) {
  return outcome == platform::MutexOutcome::acquired          ? 0
         : outcome == platform::MutexOutcome::already_existed ? 1
                                                              : 2;
}
inline platform::MutexOutcome outcome_of_exit_status(std::optional<int> status) {
  if (status == 0) return platform::MutexOutcome::acquired;
  if (status == 1) return platform::MutexOutcome::already_existed;
  return platform::MutexOutcome::failed;
}

template <class Backend>
class SessionMutexContract : public ::testing::Test {
 protected:
  Backend backend;
  std::unique_ptr<platform::SessionMutexPort> mutexes = backend.make();
};
TYPED_TEST_SUITE_P(SessionMutexContract);

TYPED_TEST_P(SessionMutexContract, TheFirstAcquiresAndEveryLaterAskFindsItExisting) {
  using platform::MutexOutcome;
  const std::string name = "Local\\OrvaneContract_Mutex_Same_Process";
  EXPECT_EQ(this->mutexes->acquire(name).outcome, MutexOutcome::acquired);
  const auto again = this->mutexes->acquire(name);
  EXPECT_EQ(again.outcome, MutexOutcome::already_existed);
  EXPECT_EQ(again.error, "");
  EXPECT_EQ(this->backend.make()->acquire(name).outcome, MutexOutcome::already_existed);
  EXPECT_EQ(this->mutexes->acquire("Local\\OrvaneContract_Mutex_Other").outcome,
            MutexOutcome::acquired);
}

TYPED_TEST_P(SessionMutexContract, AnotherProcessSeesTheMutexUntilItsHolderEnds) {
  using platform::MutexOutcome;
  const std::string name = "Local\\OrvaneContract_Mutex_Two_Processes";
  EXPECT_EQ(this->backend.outcome_in_another_process(name), MutexOutcome::acquired)
      << "the mutex of a process that has ended is free";
  EXPECT_EQ(this->mutexes->acquire(name).outcome, MutexOutcome::acquired);
  EXPECT_EQ(this->backend.outcome_in_another_process(name), MutexOutcome::already_existed);
}

REGISTER_TYPED_TEST_SUITE_P(SessionMutexContract, TheFirstAcquiresAndEveryLaterAskFindsItExisting,
                            AnotherProcessSeesTheMutexUntilItsHolderEnds);

}  // namespace orvane::contract
