// What the stand-in's message boxes add to the port's contract (tests/contract/): each box is a
// record of the session, under an id of its own, and waiting for it goes through the given clock.
#include "platform/standin/message_box_standin.h"

#include <gtest/gtest.h>

#include <set>

#include "contract/message_box_on_thread.h"
#include "support/fake_clock.h"
#include "support/standin_session.h"
#include "support/wait_until.h"

namespace orvane {
namespace {

using platform::MessageBoxKind;
using Box = test::StandinSession::MessageBoxRecord;

constexpr std::chrono::milliseconds FAST_POLL{2};

using ShownBox = contract::BoxOnItsThread;

TEST(StandinMessageBoxes, ABoxIsRecordedOpenAndThenClosed) {
  test::StandinSession session;
  standin::StandinMessageBoxes boxes(session.dir(), system_clock(), FAST_POLL);
  const std::string text = "Login process failed:\nboom\n\nPlease try again or contact support.";
  ShownBox shown(boxes, MessageBoxKind::error, "Orvane Login Error", text);

  ASSERT_TRUE(test::wait_until([&] { return !session.message_boxes().empty(); }));
  EXPECT_EQ(session.message_boxes(),
            (std::vector<Box>{{1, "error", "Orvane Login Error", text, true}}));
  session.close_message_box(1);
  EXPECT_TRUE(test::wait_until([&] { return shown.returned(); }));
  EXPECT_EQ(session.message_boxes(),
            (std::vector<Box>{{1, "error", "Orvane Login Error", text, false}}));
}

TEST(StandinMessageBoxes, BoxesOfSeveralProcessesGetIdsInTheOrderShown) {
  test::StandinSession session;
  // Two port instances stand for two processes of the session.
  standin::StandinMessageBoxes first(session.dir(), system_clock(), FAST_POLL);
  standin::StandinMessageBoxes second(session.dir(), system_clock(), FAST_POLL);
  ShownBox a(first, MessageBoxKind::warning, "Orvane Login Required", "expired");
  ASSERT_TRUE(test::wait_until([&] { return session.message_boxes().size() == 1; }));
  ShownBox b(second, MessageBoxKind::warning, "Orvane Session Expiring", "soon");
  ASSERT_TRUE(test::wait_until([&] { return session.message_boxes().size() == 2; }));
  EXPECT_EQ(session.message_boxes(),
            (std::vector<Box>{{1, "warning", "Orvane Login Required", "expired", true},
                              {2, "warning", "Orvane Session Expiring", "soon", true}}));
  session.close_message_box(2);
  session.close_message_box(1);
}

TEST(StandinMessageBoxes, ManyBoxesAtOnceNeverShareAnId) {
  test::StandinSession session;
  standin::StandinMessageBoxes boxes(session.dir(), system_clock(), FAST_POLL);
  constexpr int N = 8;
  {
    std::vector<std::unique_ptr<ShownBox>> shown;
    for (int i = 0; i < N; ++i) {
      shown.push_back(
          std::make_unique<ShownBox>(boxes, MessageBoxKind::error, "t", std::to_string(i)));
    }
    ASSERT_TRUE(test::wait_until([&] { return session.message_boxes().size() == N; }));
    std::set<std::string> texts;
    for (const auto& box : session.message_boxes()) texts.insert(box.text);
    EXPECT_EQ(texts.size(), std::size_t{N});
    for (int id = 1; id <= N; ++id) session.close_message_box(id);
  }
}

TEST(StandinMessageBoxes, WaitingGoesThroughTheGivenClock) {
  test::StandinSession session;
  test::FakeClock clock;
  standin::StandinMessageBoxes boxes(session.dir(), clock, std::chrono::milliseconds(250));
  ShownBox shown(boxes, MessageBoxKind::error, "t", "x");
  ASSERT_TRUE(test::wait_until([&] { return !session.message_boxes().empty(); }));
  ASSERT_TRUE(test::wait_until([&] { return !clock.sleeps().empty(); }));
  session.close_message_box(1);
  ASSERT_TRUE(test::wait_until([&] { return shown.returned(); }));
  for (double s : clock.sleeps()) EXPECT_DOUBLE_EQ(s, 0.25);
}

TEST(StandinMessageBoxes, ABoxWhoseRecordIsRemovedCountsAsClosed) {
  test::StandinSession session;
  standin::StandinMessageBoxes boxes(session.dir(), system_clock(), FAST_POLL);
  ShownBox shown(boxes, MessageBoxKind::warning, "t", "x");
  ASSERT_TRUE(test::wait_until([&] { return !session.message_boxes().empty(); }));
  std::filesystem::remove(session.dir() / standin::MESSAGE_BOX_DIR /
                          standin::message_box_file_name(1));
  EXPECT_TRUE(test::wait_until([&] { return shown.returned(); }));
}

}  // namespace
}  // namespace orvane
