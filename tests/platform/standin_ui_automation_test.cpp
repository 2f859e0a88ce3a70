// What the stand-in's UI Automation adds to the port's contract (tests/contract/): which threads
// it counts as prepared, windows without an element, slow and failing trees on command.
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

class StandinUiAutomationTest : public ::testing::Test {
 protected:
  Seconds elapsed() const { return clock.now() - start; }

  test::StandinSession session;
  test::FakeClock clock;
  SysTime start = clock.now();
  standin::StandinUiAutomation uia{session.dir(), clock};
};

TEST_F(StandinUiAutomationTest, ThreadPreparationIsCountedPerThreadAndRefusesElementsKeptPastIt) {
  auto w = session.open_browser(1, "chrome.exe", "t", "Address and search bar", "example.com");
  EXPECT_FALSE(standin::StandinUiAutomation::thread_prepared());

  std::unique_ptr<platform::UiaElement> element;
  {
    auto outer = uia.prepare_thread();
    { auto inner = uia.prepare_thread(); }
    EXPECT_TRUE(standin::StandinUiAutomation::thread_prepared());
    element = uia.element_from_window(w);
    ASSERT_NE(element, nullptr);
    std::thread other([] { EXPECT_FALSE(standin::StandinUiAutomation::thread_prepared()); });
    other.join();
  }
  EXPECT_FALSE(standin::StandinUiAutomation::thread_prepared());
  EXPECT_THROW(element->find_first_edit("Address and search bar", 1s), std::runtime_error);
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

TEST_F(StandinUiAutomationTest, ASearchBelowAWindowThatIsGoneFails) {
  auto w = session.open_browser(1, "chrome.exe", "t", "Address and search bar", "x.example");
  auto scope = uia.prepare_thread();
  auto element = uia.element_from_window(w);
  session.remove_window(w);
  EXPECT_THROW(element->find_first_edit("Address and search bar", 1s), std::runtime_error);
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
