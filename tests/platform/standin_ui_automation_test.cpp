#include "platform/standin/ui_automation_standin.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "support/fake_clock.h"
#include "support/standin_session.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Virtual time that can run an action the first time someone sleeps on it, as if it happened
// while a search was waiting.
class ActionClock final : public Clock {
 public:
  SysTime now() const override { return inner.now(); }
  void sleep_for(Seconds d) override {
    inner.sleep_for(d);
    ++sleeps;
    if (on_first_sleep) std::exchange(on_first_sleep, nullptr)();
  }
  test::FakeClock inner;
  std::function<void()> on_first_sleep;
  int sleeps = 0;
};

class StandinUiAutomationTest : public ::testing::Test {
 protected:
  Seconds elapsed() const { return clock.now() - start; }

  test::StandinSession session;
  ActionClock clock;
  SysTime start = clock.now();
  standin::StandinUiAutomation uia{session.dir(), clock};
};

TEST_F(StandinUiAutomationTest, RefusesThreadsThatWereNotPrepared) {
  auto w = session.open_browser(1, "chrome.exe", "t", "Address and search bar", "example.com");
  EXPECT_FALSE(standin::StandinUiAutomation::thread_prepared());
  EXPECT_THROW(uia.element_from_window(w), std::runtime_error);

  std::unique_ptr<platform::UiaElement> element;
  {
    auto outer = uia.prepare_thread();
    {
      auto inner = uia.prepare_thread();  // preparation nests, as CoInitialize does
    }
    EXPECT_TRUE(standin::StandinUiAutomation::thread_prepared());
    element = uia.element_from_window(w);
    ASSERT_NE(element, nullptr);

    // Another thread is not prepared by this one.
    std::thread other([&] {
      EXPECT_FALSE(standin::StandinUiAutomation::thread_prepared());
      EXPECT_THROW(uia.element_from_window(w), std::runtime_error);
    });
    other.join();
  }
  EXPECT_FALSE(standin::StandinUiAutomation::thread_prepared());
  EXPECT_THROW(element->find_first_edit("Address and search bar", 1s), std::runtime_error);
}

TEST_F(StandinUiAutomationTest, FindsTheFirstEditWithExactlyThatNameAndReadsItsValueLive) {
  auto w = session.open_window(1, "firefox.exe", "t",
                               {{"Find in page", "needle"},
                                {"Enter Search or Address", "first.example"},
                                {"Enter Search or Address", "second.example"}});
  auto scope = uia.prepare_thread();
  auto element = uia.element_from_window(w);
  ASSERT_NE(element, nullptr);

  auto edit = element->find_first_edit("Enter Search or Address", 1s);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->value(), "first.example");
  EXPECT_EQ(elapsed(), Seconds(0));  // present at once: no waiting

  // The value is read when asked, not when found.
  session.set_edit(w, "Enter Search or Address", "moved.example/page");
  EXPECT_EQ(edit->value(), "moved.example/page");

  // Names match exactly.
  EXPECT_EQ(element->find_first_edit("enter search or address", 1s), nullptr);
  EXPECT_EQ(element->find_first_edit("Enter Search", 1s), nullptr);
  // The window's own element has no Value pattern; an Edit has no descendants.
  EXPECT_THROW(element->value(), std::runtime_error);
  EXPECT_EQ(edit->find_first_edit("Find in page", 1s), nullptr);

  // Once the window is gone its elements are not available.
  session.remove_window(w);
  EXPECT_THROW(edit->value(), std::runtime_error);
  EXPECT_THROW(element->find_first_edit("Find in page", 1s), std::runtime_error);
  EXPECT_THROW(uia.element_from_window(w), std::runtime_error);
}

TEST_F(StandinUiAutomationTest, ASearchThatFindsNothingTakesItsWholeLimit) {
  auto w = session.open_window(1, "chrome.exe", "t");
  auto scope = uia.prepare_thread();
  auto element = uia.element_from_window(w);
  EXPECT_EQ(element->find_first_edit("Address and search bar", 1000ms), nullptr);
  EXPECT_EQ(elapsed(), Seconds(1.0));
  EXPECT_GT(clock.sleeps, 1);  // it looked more than once
}

TEST_F(StandinUiAutomationTest, AnEditThatAppearsDuringTheSearchIsFound) {
  auto w = session.open_window(1, "chrome.exe", "Loading...");
  auto scope = uia.prepare_thread();
  auto element = uia.element_from_window(w);
  clock.on_first_sleep = [&] { session.set_edit(w, "Address and search bar", "late.example"); };
  auto edit = element->find_first_edit("Address and search bar", 1000ms);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->value(), "late.example");
  EXPECT_LT(elapsed(), Seconds(1.0));
}

TEST_F(StandinUiAutomationTest, ASlowTreeAnswersWithinTheLimitOrNotAtAll) {
  auto w = session.open_browser(1, "chrome.exe", "t", "Address and search bar", "slow.example");
  auto scope = uia.prepare_thread();

  session.window(w).uia_delay_ms = 300;
  session.save();
  auto edit = uia.element_from_window(w)->find_first_edit("Address and search bar", 1000ms);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->value(), "slow.example");
  EXPECT_EQ(elapsed(), Seconds(0.3));

  session.window(w).uia_delay_ms = 5000;
  session.save();
  start = clock.now();
  EXPECT_EQ(uia.element_from_window(w)->find_first_edit("Address and search bar", 1000ms), nullptr);
  EXPECT_EQ(elapsed(), Seconds(1.0));  // the limit, not the delay
}

TEST_F(StandinUiAutomationTest, FailuresOnCommand) {
  auto w = session.open_browser(1, "chrome.exe", "t", "Address and search bar", "x.example");
  auto scope = uia.prepare_thread();
  auto element = uia.element_from_window(w);
  auto edit = element->find_first_edit("Address and search bar", 1s);
  ASSERT_NE(edit, nullptr);

  session.window(w).uia_error = "The operation timed out.";
  session.save();
  for (auto call : std::vector<std::function<void()>>{
           [&] { uia.element_from_window(w); },
           [&] { element->find_first_edit("Address and search bar", 1s); },
           [&] { edit->value(); }}) {
    try {
      call();
      ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), HasSubstr("The operation timed out."));
    }
  }

  session.window(w).uia_error.reset();
  session.window(w).uia_element = false;
  session.save();
  EXPECT_EQ(uia.element_from_window(w), nullptr);
}

}  // namespace
}  // namespace orvane
