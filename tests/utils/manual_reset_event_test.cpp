#include "utils/manual_reset_event.h"

#include <gtest/gtest.h>

#include <thread>

namespace orvane {
namespace {

TEST(ManualResetEvent, WakesAWaiterAndStaysSet) {
  ManualResetEvent event;
  EXPECT_FALSE(event.wait_for(std::chrono::milliseconds(1)));
  std::thread setter([&] { event.set(); });
  EXPECT_TRUE(event.wait_for(std::chrono::seconds(10)));
  setter.join();
  EXPECT_TRUE(event.is_set());
  EXPECT_TRUE(event.wait_for(std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace orvane
