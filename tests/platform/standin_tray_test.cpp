// The tray icon of a stand-in session as its files record it: the states in tray.json and
// tray_history.jsonl, the clicks taken from the session's inbox and what became of each. What
// every tray backend promises is the contract's (tests/contract/tray_contract.h).
#include "platform/standin/tray_standin.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "support/standin_session.h"
#include "support/wait_until.h"

namespace orvane {
namespace {

using platform::TrayChange;
using platform::TrayMenuItem;

constexpr std::chrono::milliseconds FAST_POLL{2};

class StandinTrayTest : public ::testing::Test {
 protected:
  StandinTrayTest() : tray_(session_.dir(), FAST_POLL) {
    check_ = tray_.load_image(session_.write_file("Check.ico", "check").string());
    cross_ = tray_.load_image(session_.write_file("Cross.ico", "cross").string());
  }
  ~StandinTrayTest() override {
    if (icon_) icon_->stop();
    if (loop_.joinable()) loop_.join();
  }

  // Creates the icon, runs its loop on a thread of its own and waits until it shows.
  void start(std::vector<TrayMenuItem> menu = {}) {
    icon_ = tray_.create_icon("Orvane", check_);
    if (!menu.empty()) icon_->update({.menu = std::move(menu)});
    loop_ = std::thread([this] { icon_->run(); });
    ASSERT_TRUE(test::wait_until([&] { return visible(); }));
  }

  bool visible() const {
    auto t = session_.tray();
    return t && t->visible;
  }

  std::vector<test::StandinSession::TrayClick> clicks_after_taking(std::size_t n) {
    EXPECT_TRUE(test::wait_until([&] { return session_.tray_clicks().size() >= n; }));
    return session_.tray_clicks();
  }

  test::StandinSession session_;
  standin::StandinTray tray_;
  platform::TrayImagePtr check_, cross_;
  std::unique_ptr<platform::TrayIcon> icon_;
  std::thread loop_;
};

TEST_F(StandinTrayTest, RecordsTheHiddenIconWhenCreatedAndWhatWasPostedBeforeTheLoopWhenShown) {
  icon_ = tray_.create_icon("Orvane", check_);
  icon_->update({.image = cross_, .title = "Orvane — Not tracking"});
  ASSERT_TRUE(session_.tray());
  EXPECT_FALSE(session_.tray()->visible);
  EXPECT_EQ(session_.tray()->title, "Orvane");
  EXPECT_EQ(session_.tray()->image, check_->path());

  loop_ = std::thread([this] { icon_->run(); });
  ASSERT_TRUE(test::wait_until([&] { return visible(); }));
  auto shown = *session_.tray();
  EXPECT_EQ(shown.image, cross_->path());
  EXPECT_EQ(shown.title, "Orvane — Not tracking");

  // tray.json is written before its history line is appended.
  ASSERT_TRUE(test::wait_until([&] { return session_.tray_history().size() >= 2; }));
  auto history = session_.tray_history();
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].event, "created");
  EXPECT_EQ(history[1].event, "shown");
  EXPECT_LT(history[0].seq, history[1].seq);
}

TEST_F(StandinTrayTest, EachChangeFromManyThreadsIsOneHistoryRecordInItsThreadsOrder) {
  // A click whose action holds the tray's thread: nothing posted meanwhile may show.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> entered{false};
  start({{.text = "Hold", .action = [&] {
            entered = true;
            released.wait();
          }}});
  session_.click_menu_item("Hold");
  ASSERT_TRUE(test::wait_until([&] { return entered.load(); }));
  const auto seq_while_held = session_.tray()->seq;

  constexpr int THREADS = 4, CHANGES = 25;
  std::vector<std::thread> posters;
  for (int t = 0; t < THREADS; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < CHANGES; ++i) {
        icon_->update({.title = std::to_string(t) + ":" + std::to_string(i)});
      }
    });
  }
  for (auto& p : posters) p.join();
  EXPECT_EQ(session_.tray()->seq, seq_while_held) << "a change was applied by its poster";

  release.set_value();
  ASSERT_TRUE(
      test::wait_until([&] { return session_.tray_history().size() >= 2 + THREADS * CHANGES; }));
  std::vector<int> last(THREADS, -1);
  int changed = 0;
  for (const auto& state : session_.tray_history()) {
    if (state.event != "changed") continue;
    ++changed;
    const auto colon = state.title.find(':');
    const int t = std::stoi(state.title.substr(0, colon));
    const int i = std::stoi(state.title.substr(colon + 1));
    EXPECT_EQ(i, last[t] + 1) << "thread " << t << "'s changes out of order";
    last[t] = i;
  }
  EXPECT_EQ(changed, THREADS * CHANGES);
}

struct ClickCase {
  const char* name;
  bool icon;  // the icon itself, else the item of `text`
  const char* text;
  const char* result;
};

class StandinTrayClickTest : public StandinTrayTest,
                             public ::testing::WithParamInterface<ClickCase> {};

TEST_P(StandinTrayClickTest, RecordsWhatBecameOfTheClick) {
  const auto& c = GetParam();
  const bool with_default = std::string(c.name) != "icon_without_default";
  start({{.text = "Status: Tracking...", .enabled = false, .action = [] {}},
         {.text = "Resume Tracking", .is_default = with_default, .action = [] {}},
         {.text = "Label"},
         {.text = "Quit", .action = [] {}}});
  if (c.icon) {
    session_.click_tray_icon();
  } else {
    session_.click_menu_item(c.text);
  }
  // A second click behind it: once taken, the first one is done.
  session_.click_menu_item("Label");
  const auto clicks = clicks_after_taking(2);
  ASSERT_EQ(clicks.size(), 2u);
  EXPECT_EQ(clicks[0].target, c.icon ? "icon" : "menu_item");
  EXPECT_EQ(clicks[0].result, c.result);
  EXPECT_FALSE(session_.clicks_pending());
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, StandinTrayClickTest,
    ::testing::Values(ClickCase{"item_by_text", false, "Quit", "ran"},
                      ClickCase{"icon_runs_default", true, "", "ran"},
                      ClickCase{"icon_without_default", true, "", "no default item"},
                      ClickCase{"disabled_item", false, "Status: Tracking...", "disabled"},
                      ClickCase{"unknown_text", false, "Logout", "no such item"},
                      ClickCase{"item_without_action", false, "Label", "no action"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StandinTrayTest, ClicksAreTakenInOrderAndEachSeesTheMenuItsPredecessorPosted) {
  // "Next" replaces the menu; the click behind it must find the new menu, not the old one.
  std::vector<std::string> ran;
  start({{.text = "Next", .action = [&] {
            ran.push_back("next");
            icon_->update({.menu = std::vector<TrayMenuItem>{
                               {.text = "After", .action = [&] { ran.push_back("after"); }}}});
          }}});
  session_.click_menu_item("Next");
  session_.click_menu_item("After");
  session_.click_menu_item("Next");
  const auto clicks = clicks_after_taking(3);
  EXPECT_EQ(ran, (std::vector<std::string>{"next", "after"}));
  EXPECT_EQ(clicks[2].result, "no such item");
}

TEST_F(StandinTrayTest, AFailingActionIsRecordedWithItsMessage) {
  start({{.text = "Boom", .action = [] { throw std::runtime_error("kaput"); }},
         {.text = "Fine", .action = [] {}}});
  session_.click_menu_item("Boom");
  session_.click_menu_item("Fine");
  const auto clicks = clicks_after_taking(3);
  EXPECT_EQ(clicks[0].result, "ran");
  EXPECT_EQ(clicks[1].result, "action failed: kaput");
  EXPECT_EQ(clicks[2].result, "ran");
}

TEST_F(StandinTrayTest, TheHiddenRecordShowsWhatWasPostedBeforeTheStopAndNothingLater) {
  start({{.text = "Quit", .action = [&] {
            icon_->update({.title = "last words"});
            icon_->stop();
            icon_->update({.title = "too late"});
          }}});
  session_.click_menu_item("Quit");
  loop_.join();
  auto history = session_.tray_history();
  ASSERT_GE(history.size(), 2u);
  EXPECT_EQ(history.back().event, "hidden");
  EXPECT_EQ(history.back().title, "last words");
  EXPECT_EQ(history[history.size() - 2].title, "last words");
  EXPECT_FALSE(session_.tray()->visible);
}

TEST_F(StandinTrayTest, ClicksLeftFromAnEarlierRunAreDroppedWhenTheIconIsCreated) {
  session_.click_menu_item("Quit");
  bool quit = false;
  start({{.text = "Quit", .action = [&] { quit = true; }}});
  EXPECT_FALSE(session_.clicks_pending());
  session_.click_menu_item("Nothing");
  clicks_after_taking(1);
  EXPECT_FALSE(quit);
  EXPECT_EQ(session_.tray_clicks().size(), 1u);
}

}  // namespace
}  // namespace orvane
