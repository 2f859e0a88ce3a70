// The input contract (tests/contract/input_contract.h) on the stand-in session: the last input is
// the moment the session's desktop file gives.
#include <gtest/gtest.h>

#include "contract/input_contract.h"
#include "platform/posix/not_windows.h"
#include "platform/standin/input_standin.h"
#include "support/standin_session.h"

namespace orvane::contract {

struct StandinInputBackend {
  test::StandinSession session;

  std::unique_ptr<platform::InputPort> make() {
    return std::make_unique<standin::StandinInput>(session.dir());
  }
  void give_input() {
    session.desktop().last_input_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count();
    session.save();
  }
};
INSTANTIATE_TYPED_TEST_SUITE_P(Standin, InputContract, StandinInputBackend);

namespace {

TEST(StandinInput, ASessionThatNeverRecordedInputCannotTell) {
  test::StandinSession session;
  standin::StandinInput input(session.dir());
  EXPECT_EQ(input.time_since_last_input(), std::nullopt);
  // Written by a clock slightly ahead of this one: input now, never a negative time.
  session.desktop().last_input_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(
          (std::chrono::system_clock::now() + std::chrono::seconds(5)).time_since_epoch())
          .count();
  session.save();
  EXPECT_EQ(input.time_since_last_input(), std::chrono::milliseconds(0));
}

TEST(NotWindowsInput, CannotTell) {
  EXPECT_EQ(posix::make_no_input()->time_since_last_input(), std::nullopt);
}

}  // namespace
}  // namespace orvane::contract
