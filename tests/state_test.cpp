#include "state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/wait_until.h"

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

// An icon that knows which write installed it.
class TaggedIcon final : public IconProtocol {
 public:
  explicit TaggedIcon(int tag) : tag(tag) {}
  void set_image(const std::string&) override {}
  void set_title(const std::string&) override {}
  void run() override {}
  void stop() override {}
  const int tag;
};

// What a callback installed by write number `n` leaves on the thread that called it.
thread_local int called_from_write = -1;

// One writer, several readers. The writer's n-th write installs values tagged n (or nothing, for
// some n), and at checkpoints waits until every reader has read since, so reads and writes do
// interleave. Each reader must see only whole values the writer installed, never going back to
// an older write (under ThreadSanitizer an unguarded member also shows up as a report).
TEST_F(SharedTrayState, ConcurrentReadsSeeWholeInstalledValuesInWriteOrder) {
  constexpr int kReaders = 4;
  constexpr int kWrites = 2000;
  constexpr int kCheckpointEvery = 100;
  struct Reader {
    std::atomic<int> reads{0};
    std::vector<std::string> faults;
    int distinct_icons = 0;
  };
  std::vector<Reader> seen(kReaders);
  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r)
    readers.emplace_back([&, r] {
      Reader& me = seen[r];
      int last_icon = -1, last_stopped = -1, last_menu = -1;
      auto fault = [&](const std::string& what, int got, int before) {
        me.faults.push_back(what + " " + std::to_string(got) + " after " + std::to_string(before));
      };
      while (!done) {
        if (auto icon = state::icon()) {
          const int tag = dynamic_cast<TaggedIcon&>(*icon).tag;
          if (tag % 2 != 1 || tag < last_icon) fault("icon", tag, last_icon);
          if (tag != last_icon) ++me.distinct_icons;
          last_icon = tag;
        }
        if (auto cb = state::on_tracking_stopped()) {
          cb();
          if (called_from_write < last_stopped) fault("stopped", called_from_write, last_stopped);
          last_stopped = called_from_write;
        }
        try {
          state::update_menu();
          if (called_from_write % 3 == 0 || called_from_write < last_menu)
            fault("menu", called_from_write, last_menu);
          last_menu = called_from_write;
        } catch (const std::logic_error&) {
          // Write numbers divisible by three install no refresh.
        }
        ++me.reads;
      }
    });

  for (int n = 0; n < kWrites; ++n) {
    state::set_icon(n % 2 ? std::make_shared<TaggedIcon>(n) : nullptr);
    state::install_update_menu(n % 3 ? std::function<void()>([n] { called_from_write = n; })
                                     : nullptr);
    state::install_on_tracking_stopped([n] { called_from_write = n; });
    if (n % kCheckpointEvery == kCheckpointEvery - 1) {
      std::vector<int> reads_now;
      for (auto& reader : seen) reads_now.push_back(reader.reads);
      for (int r = 0; r < kReaders; ++r)
        ASSERT_TRUE(test::wait_until([&] { return seen[r].reads >= reads_now[r] + 2; }));
    }
  }
  done = true;
  for (auto& t : readers) t.join();

  for (int r = 0; r < kReaders; ++r) {
    SCOPED_TRACE("reader " + std::to_string(r));
    EXPECT_THAT(seen[r].faults, ::testing::IsEmpty());
    // Every checkpoint's icon was read at least once.
    EXPECT_GE(seen[r].distinct_icons, kWrites / kCheckpointEvery);
  }
}

}  // namespace
}  // namespace orvane
