#include "token_lock.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane {
namespace {

// Whether another thread can take the lock right now.
bool free_for_another_thread(TokenLock& lock) {
  return std::async(std::launch::async,
                    [&] {
                      if (!lock.try_lock()) return false;
                      lock.unlock();
                      return true;
                    })
      .get();
}

TEST(TokenLock, WorkHandedOverDuringAHoldRunsAfterTheOutermostReleaseInOrder) {
  TokenLock lock;
  std::vector<std::string> ran;
  std::vector<bool> lock_was_free;
  auto work = [&](std::string name) {
    return [&, name] {
      ran.push_back(name);
      lock_was_free.push_back(!lock.held_by_this_thread() && free_for_another_thread(lock));
    };
  };
  {
    std::lock_guard outer(lock);
    lock.after_release(work("first"));
    {
      std::lock_guard inner(lock);  // re-entrant
      lock.after_release(work("second"));
    }
    EXPECT_TRUE(ran.empty());  // an inner release runs nothing
    EXPECT_TRUE(lock.held_by_this_thread());
    lock.after_release(work("third"));
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(lock_was_free, (std::vector<bool>{true, true, true}));

  // Without a hold the work runs at once.
  lock.after_release(work("now"));
  EXPECT_EQ(ran.back(), "now");
}

TEST(TokenLock, WorkThatTakesTheLockAgainRunsItsOwnWorkAtItsRelease) {
  TokenLock lock;
  std::vector<std::string> ran;
  {
    std::lock_guard hold(lock);
    lock.after_release([&] {
      {
        std::lock_guard again(lock);
        lock.after_release([&] { ran.push_back("raised by the first"); });
        ran.push_back("first");
      }
      ran.push_back("first, after its own release");
    });
    lock.after_release([&] { ran.push_back("second"); });
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "raised by the first",
                                           "first, after its own release", "second"}));
  EXPECT_FALSE(lock.held_by_this_thread());
}

TEST(TokenLock, ExcludesOtherThreadsUntilTheOutermostRelease) {
  TokenLock lock;
  lock.lock();
  lock.lock();
  EXPECT_FALSE(free_for_another_thread(lock));
  lock.unlock();
  EXPECT_FALSE(free_for_another_thread(lock));
  lock.unlock();
  EXPECT_TRUE(free_for_another_thread(lock));
}

}  // namespace
}  // namespace orvane
