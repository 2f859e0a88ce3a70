#pragma once

// What every message box backend promises (platform/message_box.h), written once and run against
// each: instantiate MessageBoxContract with a backend type that has
// - `std::unique_ptr<platform::MessageBoxPort> make()`;
// - `std::optional<ShownMessageBox> wait_for_box(title)`: the box of that title as the user sees
//   it once it is shown, null when none is shown within 10 s;
// - `close(box)`: closes the box as the user's OK does.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "contract/message_box_on_thread.h"
#include "platform/message_box.h"

namespace orvane::contract {

using namespace std::chrono_literals;

// A box on the screen: its kind ("error" or "warning"), title and text, and whatever the backend
// needs to close it.
struct ShownMessageBox {
  std::string kind;
  std::string title;
  std::string text;
  std::intptr_t id = 0;
};

template <class Backend>
class MessageBoxContract : public ::testing::Test {
 protected:
  Backend backend;
  std::unique_ptr<platform::MessageBoxPort> boxes = backend.make();
};
TYPED_TEST_SUITE_P(MessageBoxContract);

TYPED_TEST_P(MessageBoxContract, ShowsItsTitleTextAndKindAndBlocksItsThreadUntilClosed) {
  using platform::MessageBoxKind;
  const struct {
    MessageBoxKind kind;
    const char* name;
  } cases[] = {{MessageBoxKind::error, "error"}, {MessageBoxKind::warning, "warning"}};
  const std::string text = "Login process failed:\nboom\n\nPlease try again or contact support.";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string title = std::string("Orvane Login Error \xE2\x80\x94 ") + c.name;
    BoxOnItsThread shown(*this->boxes, c.kind, title, text);

    const auto box = this->backend.wait_for_box(title);
    ASSERT_TRUE(box) << "no box appeared";
    EXPECT_EQ(box->kind, c.name);
    EXPECT_EQ(box->title, title);
    EXPECT_EQ(box->text, text);
    EXPECT_FALSE(shown.returns_within(100ms)) << "show() returned while the box was open";

    this->backend.close(*box);
    EXPECT_TRUE(shown.returns_within(10s)) << "show() did not return once the box was closed";
  }
}

TYPED_TEST_P(MessageBoxContract, EachBoxBlocksOnlyTheThreadThatShowsIt) {
  using platform::MessageBoxKind;
  BoxOnItsThread first(*this->boxes, MessageBoxKind::warning, "Orvane Login Required", "expired");
  const auto first_box = this->backend.wait_for_box("Orvane Login Required");
  ASSERT_TRUE(first_box);
  BoxOnItsThread second(*this->boxes, MessageBoxKind::warning, "Orvane Session Expiring", "soon");
  const auto second_box = this->backend.wait_for_box("Orvane Session Expiring");
  ASSERT_TRUE(second_box) << "the open box kept another thread from showing one";

  this->backend.close(*second_box);
  EXPECT_TRUE(second.returns_within(10s));
  EXPECT_FALSE(first.returns_within(100ms)) << "closing one box released another";
  this->backend.close(*first_box);
  EXPECT_TRUE(first.returns_within(10s));
}

REGISTER_TYPED_TEST_SUITE_P(MessageBoxContract,
                            ShowsItsTitleTextAndKindAndBlocksItsThreadUntilClosed,
                            EachBoxBlocksOnlyTheThreadThatShowsIt);

}  // namespace orvane::contract
