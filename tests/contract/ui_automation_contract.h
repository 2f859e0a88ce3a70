#pragma once

// What every UI Automation backend promises (platform/ui_automation_port.h), written once and run
// against each: instantiate UiAutomationContract with a backend type that has
// - `const char* client_missing()`: why this system has no automation client, null when it has
//   one; then only the refusal of unprepared threads runs and every other case is skipped;
// - `std::unique_ptr<platform::UiAutomationPort> make()`;
// - `platform::WindowHandle open_window(controls)`: a window whose controls come in that tree
//   order, and `add_control(window, control)`, which adds one after them;
// - `set_edit(window, name, value)`: changes the text of the window's first Edit of that name;
// - `close_window(window)`;
// - `while_next_search_waits(action)`: runs the action while the next search waits for its Edit;
// - `std::chrono::nanoseconds now()`: the time searches wait on, to measure them by.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui_automation_port.h"

namespace orvane::contract {

using namespace std::chrono_literals;

// One control of a window made for a test. Its Name is `name`; an Edit shows `value`.
struct UiaControl {
  enum class Type { edit, button };
  Type type = Type::edit;
  std::string name;
  std::string value;
};

template <class Backend>
class UiAutomationContract : public ::testing::Test {
 protected:
  std::chrono::nanoseconds since(std::chrono::nanoseconds start) { return backend.now() - start; }

  Backend backend;
  std::unique_ptr<platform::UiAutomationPort> uia = backend.make();
};
TYPED_TEST_SUITE_P(UiAutomationContract);

#define ORVANE_SKIP_WITHOUT_UIA_CLIENT()                  \
  if (const char* why = this->backend.client_missing()) { \
    GTEST_SKIP() << why;                                  \
  }

TYPED_TEST_P(UiAutomationContract, AThreadThatWasNotPreparedIsRefused) {
  const auto window = this->backend.open_window({{UiaControl::Type::edit, "Address", "x.example"}});
  EXPECT_THROW(this->uia->element_from_window(window), std::runtime_error);
  std::thread other(
      [&] { EXPECT_THROW(this->uia->element_from_window(window), std::runtime_error); });
  other.join();
}

TYPED_TEST_P(UiAutomationContract, PreparationNestsAndHoldsForItsOwnThreadOnly) {
  ORVANE_SKIP_WITHOUT_UIA_CLIENT();
  const auto window = this->backend.open_window({{UiaControl::Type::edit, "Address", "x.example"}});
  auto outer = this->uia->prepare_thread();
  { auto inner = this->uia->prepare_thread(); }
  EXPECT_NE(this->uia->element_from_window(window), nullptr)
      << "the end of an inner preparation ended the outer one";

  std::thread other(
      [&] { EXPECT_THROW(this->uia->element_from_window(window), std::runtime_error); });
  other.join();

  outer.reset();
  EXPECT_THROW(this->uia->element_from_window(window), std::runtime_error);
}

TYPED_TEST_P(UiAutomationContract, FindsTheFirstEditWithExactlyThatNameAndReadsItsValueLive) {
  ORVANE_SKIP_WITHOUT_UIA_CLIENT();
  using Type = UiaControl::Type;
  const std::string address =
      "https://first.example/b\xC3\xBC"
      "cher";
  const auto window = this->backend.open_window({{Type::button, "Enter Search or Address", ""},
                                                 {Type::edit, "Find in page", "needle"},
                                                 {Type::edit, "Enter Search or Address", address},
                                                 {Type::edit, "Enter Search or Address", "second"},
                                                 {Type::button, "Go", ""}});
  auto scope = this->uia->prepare_thread();
  auto element = this->uia->element_from_window(window);
  ASSERT_NE(element, nullptr);

  const auto start = this->backend.now();
  auto edit = element->find_first_edit("Enter Search or Address", 5s);
  ASSERT_NE(edit, nullptr);
  EXPECT_LT(this->since(start), 1s) << "an Edit that is there is found without waiting";
  EXPECT_EQ(edit->value(), address);

  // The value is read when asked, not when found.
  this->backend.set_edit(window, "Enter Search or Address", "moved.example/page");
  EXPECT_EQ(edit->value(), "moved.example/page");

  // Near names and controls of another type are not the Edit asked for.
  for (const char* other : {"enter search or address", "Enter Search", "Go"}) {
    EXPECT_EQ(element->find_first_edit(other, 0ms), nullptr) << other;
  }
  // The window's own element has no Value pattern; an Edit has no descendants.
  EXPECT_THROW(element->value(), std::runtime_error);
  EXPECT_EQ(edit->find_first_edit("Find in page", 0ms), nullptr);

  // Once the window is gone its elements are not available.
  this->backend.close_window(window);
  EXPECT_THROW(edit->value(), std::runtime_error);
  EXPECT_THROW(this->uia->element_from_window(window), std::runtime_error);
}

TYPED_TEST_P(UiAutomationContract, ASearchThatFindsNothingTakesItsWholeLimitAndGivesNull) {
  ORVANE_SKIP_WITHOUT_UIA_CLIENT();
  const auto window =
      this->backend.open_window({{UiaControl::Type::edit, "Find in page", "needle"}});
  auto scope = this->uia->prepare_thread();
  auto element = this->uia->element_from_window(window);
  ASSERT_NE(element, nullptr);

  const auto start = this->backend.now();
  EXPECT_EQ(element->find_first_edit("Address and search bar", 1000ms), nullptr);
  const auto took = this->since(start);
  EXPECT_GE(took, 1000ms);
  EXPECT_LT(took, 1500ms);
}

TYPED_TEST_P(UiAutomationContract, AnEditThatAppearsDuringTheSearchIsFound) {
  ORVANE_SKIP_WITHOUT_UIA_CLIENT();
  const auto window = this->backend.open_window({});
  auto scope = this->uia->prepare_thread();
  auto element = this->uia->element_from_window(window);
  ASSERT_NE(element, nullptr);

  this->backend.while_next_search_waits([&] {
    this->backend.add_control(window,
                              {UiaControl::Type::edit, "Address and search bar", "late.example"});
  });
  const auto start = this->backend.now();
  auto edit = element->find_first_edit("Address and search bar", 5s);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->value(), "late.example");
  EXPECT_LT(this->since(start), 5s);
}

#undef ORVANE_SKIP_WITHOUT_UIA_CLIENT

REGISTER_TYPED_TEST_SUITE_P(UiAutomationContract, AThreadThatWasNotPreparedIsRefused,
                            PreparationNestsAndHoldsForItsOwnThreadOnly,
                            FindsTheFirstEditWithExactlyThatNameAndReadsItsValueLive,
                            ASearchThatFindsNothingTakesItsWholeLimitAndGivesNull,
                            AnEditThatAppearsDuringTheSearchIsFound);

}  // namespace orvane::contract
