// The message box contract (tests/contract/) on the stand-in session: a box is seen in the
// session's records and closed there as the user's OK would.
#include <gtest/gtest.h>

#include "contract/message_box_contract.h"
#include "platform/standin/message_box_standin.h"
#include "support/standin_session.h"
#include "support/wait_until.h"

namespace orvane::contract {
namespace {

struct StandinMessageBoxBackend {
  test::StandinSession session;

  std::unique_ptr<platform::MessageBoxPort> make() {
    return std::make_unique<standin::StandinMessageBoxes>(session.dir(), system_clock(), 2ms);
  }
  std::optional<ShownMessageBox> wait_for_box(const std::string& title) {
    std::optional<ShownMessageBox> found;
    test::wait_until([&] {
      for (const auto& box : session.message_boxes()) {
        if (box.open && box.title == title)
          found = ShownMessageBox{box.kind, box.title, box.text, box.id};
      }
      return found.has_value();
    });
    return found;
  }
  void close(const ShownMessageBox& box) { session.close_message_box(static_cast<int>(box.id)); }
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Standin, MessageBoxContract, StandinMessageBoxBackend);

}  // namespace orvane::contract
