#include "platform/thread_name.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <thread>

namespace orvane {
namespace {

std::string name_of_thread_after(const std::string& name) {
  std::string seen;
  std::thread([&] {
    platform::set_system_thread_name(name);
    char buf[64] = {};
    if (pthread_getname_np(pthread_self(), buf, sizeof buf) == 0) seen = buf;
  }).join();
  return seen;
}

TEST(ThreadName, TheSystemShowsTheNameCutToWhatItKeeps) {
  struct Case {
    std::string name;
    std::string shown;
  } cases[] = {
      {"TrackingThread", "TrackingThread"},
      // Linux keeps 15 characters and would refuse the whole name otherwise.
      {"TrackerExecutionThread", "TrackerExecutio"},
  };
  for (const auto& c : cases) EXPECT_EQ(name_of_thread_after(c.name), c.shown) << c.name;
}

}  // namespace
}  // namespace orvane
