#include "state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace orvane {
namespace {

class FakeIcon final : public IconProtocol {
 public:
  void set_image(const std::string&) override {}
  void set_title(const std::string&) override {}
  void run() override {}
  void stop() override {}
};

// The shared state outlives every test; each test starts from "nothing installed".
class SharedTrayState : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    state::set_icon(nullptr);
    state::install_update_menu(nullptr);
    state::install_on_tracking_stopped(nullptr);
  }
};

TEST_F(SharedTrayState, StartsEmptyAndUpdateMenuBeforeInstallThrows) {
  EXPECT_EQ(state::icon(), nullptr);
  EXPECT_FALSE(state::on_tracking_stopped());
  EXPECT_THROW(state::update_menu(), std::logic_error);
}

TEST_F(SharedTrayState, InstalledMembersAreReturnedAndCalled) {
  auto icon = std::make_shared<FakeIcon>();
  state::set_icon(icon);
  int updates = 0, stopped = 0;
  state::install_update_menu([&] { ++updates; });
  state::install_on_tracking_stopped([&] { ++stopped; });

  EXPECT_EQ(state::icon(), icon);
  state::update_menu();
  state::update_menu();
  state::on_tracking_stopped()();
  EXPECT_EQ(updates, 2);
  EXPECT_EQ(stopped, 1);
}

// The tray's refresh reads the shared state itself (the icon); calling it must not deadlock.
TEST_F(SharedTrayState, UpdateMenuMayUseTheSharedState) {
  state::set_icon(std::make_shared<FakeIcon>());
  bool saw_icon = false;
  state::install_update_menu([&] { saw_icon = state::icon() != nullptr; });
  state::update_menu();
  EXPECT_TRUE(saw_icon);
}

// Writers on one thread, readers on several: every read sees a whole value (run under the
// sanitizers, a torn shared_ptr or std::function shows up as a crash or a report).
TEST_F(SharedTrayState, ConcurrentReadsAndWritesAreAtomic) {
  std::atomic<bool> done{false};
  std::atomic<int> calls{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i)
    readers.emplace_back([&] {
      while (!done) {
        auto icon = state::icon();
        if (auto cb = state::on_tracking_stopped()) cb();
        try {
          state::update_menu();
        } catch (const std::logic_error&) {
        }
      }
    });
  for (int i = 0; i < 2000; ++i) {
    state::set_icon(i % 2 ? std::make_shared<FakeIcon>() : nullptr);
    state::install_update_menu(i % 3 ? std::function<void()>([&] { ++calls; }) : nullptr);
    state::install_on_tracking_stopped([&] { ++calls; });
  }
  done = true;
  for (auto& t : readers) t.join();
  SUCCEED();
}

}  // namespace
}  // namespace orvane
