#pragma once

// What every tray backend promises (platform/tray.h), written once and run against each. The
// fixture runs the icon's loop on a thread of its own, as the program's main thread runs it;
// instantiate TrayContract with a backend type that shows the icon as the system does and acts as
// the user would:
//
//   std::unique_ptr<platform::TrayPort> make();
//   std::string icon_name();                   // a name no other icon of the system has
//   std::string icon_file();                   // a file the port loads
//   std::filesystem::path folder();            // a folder of the test's own, for missing files
//   bool showing();                            // whether the icon is in the notification area
//   std::optional<std::string> title();        // its tooltip; absent where the system keeps it
//                                              // to itself
//   std::vector<TrayShownItem> menu();         // its context menu as the system shows it
//   void click_icon();                         // a click on the icon itself
//   void pick(const std::string& text);        // opens the menu and picks the item of that text
//
// click_icon() and pick() return once the tray has handled the click, its action included; an
// action that blocks holds them up.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/tray.h"
#include "support/wait_until.h"

namespace orvane::contract {

// One menu item as a person sees it: the text as drawn, greyed or not, drawn in bold or not.
struct TrayShownItem {
  std::string text;
  bool enabled = true;
  bool is_default = false;
  bool operator==(const TrayShownItem&) const = default;
};

inline void PrintTo(const TrayShownItem& item, std::ostream* out) {
  *out << '"' << item.text << '"' << (item.enabled ? "" : " greyed")
       << (item.is_default ? " default" : "");
}

// What the menu actions of a test ran, in order, and on which thread.
class ActionLog {
 public:
  std::function<void()> action(std::string what) {
    return [this, what] {
      std::lock_guard lock(mutex_);
      ran_.push_back(what);
      threads_.push_back(std::this_thread::get_id());
    };
  }
  std::vector<std::string> ran() const {
    std::lock_guard lock(mutex_);
    return ran_;
  }
  std::vector<std::thread::id> threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> ran_;
  std::vector<std::thread::id> threads_;
};

template <class Backend>
class TrayContract : public ::testing::Test {
 protected:
  using Item = platform::TrayMenuItem;
  using Shown = std::vector<TrayShownItem>;
  static constexpr std::chrono::seconds LIMIT{10};

  ~TrayContract() override {
    if (loop_.valid()) {
      icon->stop();
      loop_.wait();
    }
  }

  // Runs the icon's loop on a thread of its own; the thread's id is tray_thread() from then on.
  void start() {
    std::promise<std::thread::id> id;
    auto started = id.get_future();
    loop_ = std::async(std::launch::async, [this, id = std::move(id)]() mutable {
      id.set_value(std::this_thread::get_id());
      icon->run();
    });
    tray_thread_ = started.get();
  }
  // Starts the loop and waits until the icon shows the menu, which the test posted before.
  void start_showing(const Shown& menu) {
    start();
    ASSERT_TRUE(shows_menu(menu));
  }

  // Whether run() returned within the limit.
  bool ended() { return loop_.valid() && loop_.wait_for(LIMIT) == std::future_status::ready; }

  // Whether the icon shows the menu within the limit; the last menu seen goes to the test's
  // output when it does not.
  ::testing::AssertionResult shows_menu(const Shown& expected) {
    Shown seen;
    const auto deadline = std::chrono::steady_clock::now() + LIMIT;
    do {
      if (backend.showing()) {
        seen = backend.menu();
        if (seen == expected) return ::testing::AssertionSuccess();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < deadline);
    return ::testing::AssertionFailure() << "the menu shows " << ::testing::PrintToString(seen)
                                         << ", not " << ::testing::PrintToString(expected);
  }
  // Whether the tooltip, where the system lets it be read, reads `expected` within the limit.
  ::testing::AssertionResult shows_title(const std::string& expected) {
    std::optional<std::string> seen;
    const auto deadline = std::chrono::steady_clock::now() + LIMIT;
    do {
      seen = backend.title();
      if (!seen || *seen == expected) return ::testing::AssertionSuccess();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < deadline);
    return ::testing::AssertionFailure()
           << "the title reads \"" << *seen << "\", not \"" << expected << '"';
  }

  std::thread::id tray_thread() const { return tray_thread_; }
  static bool within_limit(const std::function<bool()>& done) {
    return test::wait_until(done, LIMIT);
  }

  Backend backend;
  std::unique_ptr<platform::TrayPort> port = backend.make();
  platform::TrayImagePtr image = port->load_image(backend.icon_file());
  std::unique_ptr<platform::TrayIcon> icon = port->create_icon(backend.icon_name(), image);

 private:
  std::future<void> loop_;
  std::thread::id tray_thread_;
};
TYPED_TEST_SUITE_P(TrayContract);

TYPED_TEST_P(TrayContract, ShowsWhatWasPostedBeforeRunWhenItStartsAndKeepsWhatAChangeLeavesOut) {
  using Item = typename TestFixture::Item;
  this->icon->update(
      {.menu = std::vector<Item>{{.text = "Start", .is_default = true}, {.text = "Quit"}}});
  EXPECT_FALSE(this->backend.showing()) << "shown before run()";
  this->start();
  EXPECT_TRUE(this->shows_menu({{"Start", true, true}, {"Quit", true, false}}));
  EXPECT_TRUE(this->shows_title(this->backend.icon_name())) << "the title is the name at first";

  // A change of the title alone leaves the menu as it was.
  this->icon->update({.title = "Orvane \xE2\x80\x94 Not tracking"});
  EXPECT_TRUE(this->shows_title("Orvane \xE2\x80\x94 Not tracking"));
  EXPECT_TRUE(this->shows_menu({{"Start", true, true}, {"Quit", true, false}}));
}

TYPED_TEST_P(TrayContract, TheMenuShowsEachItemsTextAsGivenGreyedWhenDisabledAndTheDefault) {
  using Item = typename TestFixture::Item;
  this->start();
  // From another thread, after the loop started.
  this->icon->update({.menu = std::vector<Item>{{.text = "Login in progress...", .enabled = false},
                                                {.text = "Resume Tracking", .is_default = true},
                                                {.text = "Save & Quit"},
                                                {.text = "Status: Tracking \xE2\x9C\x93"}}});
  EXPECT_TRUE(this->shows_menu({{"Login in progress...", false, false},
                                {"Resume Tracking", true, true},
                                {"Save & Quit", true, false},
                                {"Status: Tracking \xE2\x9C\x93", true, false}}));
}

// What a click runs: on the tray's thread, an enabled item picked and the enabled default item
// when the icon itself is clicked; nothing for a disabled item, an item without an action, or a
// click on the icon when there is no enabled default.
TYPED_TEST_P(TrayContract, AClickRunsWhatAPersonCouldClickOnTheTrayThread) {
  using Item = typename TestFixture::Item;
  struct Case {
    const char* name;
    bool resume_is_default;
    bool resume_enabled;
    const char* pick;  // the item picked; nullptr: the icon clicked
    std::vector<std::string> ran;
  };
  const std::vector<Case> cases = {
      {"an item picked", true, true, "Quit", {"quit"}},
      {"the icon: its default", true, true, nullptr, {"resume"}},
      {"the icon without a default", false, true, nullptr, {}},
      {"the icon with a disabled default", true, false, nullptr, {}},
      {"a disabled item picked", true, false, "Resume Tracking", {}},
      {"an item without an action", true, true, "Label", {}},
  };
  ActionLog log;
  this->icon->update({.menu = std::vector<Item>{{.text = "Starting"}}});
  this->start_showing({{"Starting", true, false}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    this->icon->update(
        {.menu = std::vector<Item>{
             {.text = "Status: Tracking...", .enabled = false, .action = log.action("status")},
             {.text = "Resume Tracking",
              .enabled = c.resume_enabled,
              .is_default = c.resume_is_default,
              .action = log.action("resume")},
             {.text = "Label"},
             {.text = "Quit", .action = log.action("quit")}}});
    ASSERT_TRUE(this->shows_menu({{"Status: Tracking...", false, false},
                                  {"Resume Tracking", c.resume_enabled, c.resume_is_default},
                                  {"Label", true, false},
                                  {"Quit", true, false}}));
    const auto before = log.ran().size();
    if (c.pick) {
      this->backend.pick(c.pick);
    } else {
      this->backend.click_icon();
    }
    const auto ran = log.ran();
    EXPECT_EQ(
        std::vector<std::string>(ran.begin() + static_cast<std::ptrdiff_t>(before), ran.end()),
        c.ran);
    EXPECT_TRUE(this->backend.showing());
  }
  for (const auto& thread : log.threads()) EXPECT_EQ(thread, this->tray_thread());
}

TYPED_TEST_P(TrayContract, ChangesFromOtherThreadsAreAppliedOnTheTrayThreadInTheirOrder) {
  using Item = typename TestFixture::Item;
  // An action that holds the tray's thread while other threads post: what they post waits for it.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> holding{false};
  this->icon->update({.menu = std::vector<Item>{{.text = "Hold", .is_default = true, .action = [&] {
                                                   holding = true;
                                                   released.wait();
                                                 }}}});
  this->start_showing({{"Hold", true, true}});
  auto click = std::async(std::launch::async, [&] { this->backend.click_icon(); });
  // Declared after the click: lets the action go before the click is waited for, on every path.
  struct Releaser {
    std::promise<void>& release;
    bool done = false;
    void operator()() {
      if (!std::exchange(done, true)) release.set_value();
    }
    ~Releaser() { (*this)(); }
  } let_go{release};
  ASSERT_TRUE(this->within_limit([&] { return holding.load(); }))
      << "the click on the icon did not run its default item";

  // Each poster in turn replaces the menu and then sets the title alone: the last menu and the
  // last title must win, the menu kept through the title-only change behind it.
  ActionLog log;
  constexpr int POSTERS = 8;
  for (int p = 1; p <= POSTERS; ++p) {
    std::thread([&, p] {
      const std::string n = std::to_string(p);
      this->icon->update(
          {.menu = std::vector<Item>{
               {.text = "Menu " + n, .is_default = true, .action = log.action("menu " + n)}}});
      this->icon->update({.title = "Title " + n});
    }).join();
  }
  let_go();
  click.get();

  const std::string last = std::to_string(POSTERS);
  EXPECT_TRUE(this->shows_menu({{"Menu " + last, true, true}}));
  EXPECT_TRUE(this->shows_title("Title " + last));
  this->backend.click_icon();
  EXPECT_EQ(log.ran(), std::vector<std::string>{"menu " + last});
  EXPECT_EQ(log.threads(), std::vector<std::thread::id>{this->tray_thread()});
}

TYPED_TEST_P(TrayContract, AFailingActionDoesNotEndTheLoop) {
  using Item = typename TestFixture::Item;
  ActionLog log;
  this->icon->update({.menu = std::vector<Item>{
                          {.text = "Boom", .action = [] { throw std::runtime_error("kaput"); }},
                          {.text = "Fine", .action = log.action("fine")}}});
  this->start_showing({{"Boom", true, false}, {"Fine", true, false}});
  this->backend.pick("Boom");
  this->backend.pick("Fine");
  EXPECT_EQ(log.ran(), std::vector<std::string>{"fine"});
  EXPECT_TRUE(this->backend.showing());
}

// stop() from a menu action, and from any other thread: the loop ends after what was posted
// before it, and the icon goes; what is posted later is dropped.
TYPED_TEST_P(TrayContract, StopEndsTheLoopAndRemovesTheIcon) {
  using Item = typename TestFixture::Item;
  for (const bool from_action : {true, false}) {
    SCOPED_TRACE(from_action ? "from a menu action" : "from another thread");
    auto icon = this->port->create_icon(this->backend.icon_name(), this->image);
    const auto quit = [&] {
      icon->update({.title = "last words"});
      icon->stop();
      icon->update({.menu = std::vector<Item>{{.text = "Too late"}}});
    };
    icon->update({.menu = std::vector<Item>{{.text = "Quit", .is_default = true, .action = quit}}});
    auto loop = std::async(std::launch::async, [&] { icon->run(); });
    // Whatever happens below, the loop is not left running.
    struct Stopper {
      platform::TrayIcon& icon;
      ~Stopper() { icon.stop(); }
    } stopper{*icon};
    ASSERT_TRUE(this->shows_menu({{"Quit", true, true}}));
    if (from_action) {
      this->backend.click_icon();
    } else {
      std::thread(quit).join();
    }
    ASSERT_EQ(loop.wait_for(TestFixture::LIMIT), std::future_status::ready) << "the loop goes on";
    EXPECT_FALSE(this->backend.showing());
    icon->update({.title = "after the end"});
  }
}

TYPED_TEST_P(TrayContract, StoppedBeforeItRunsTheLoopEndsAtOnceAndNeverShows) {
  this->icon->stop();
  this->start();
  EXPECT_TRUE(this->ended()) << "the loop goes on";
  EXPECT_FALSE(this->backend.showing());
}

TYPED_TEST_P(TrayContract, AnImageThatCannotBeLoadedFailsNamingTheFile) {
  for (const auto& path : {this->backend.folder() / "Gone.ico", this->backend.folder()}) {
    SCOPED_TRACE(path.string());
    try {
      this->port->load_image(path.string());
      ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
    }
  }
}

REGISTER_TYPED_TEST_SUITE_P(TrayContract,
                            ShowsWhatWasPostedBeforeRunWhenItStartsAndKeepsWhatAChangeLeavesOut,
                            TheMenuShowsEachItemsTextAsGivenGreyedWhenDisabledAndTheDefault,
                            AClickRunsWhatAPersonCouldClickOnTheTrayThread,
                            ChangesFromOtherThreadsAreAppliedOnTheTrayThreadInTheirOrder,
                            AFailingActionDoesNotEndTheLoop, StopEndsTheLoopAndRemovesTheIcon,
                            StoppedBeforeItRunsTheLoopEndsAtOnceAndNeverShows,
                            AnImageThatCannotBeLoadedFailsNamingTheFile);

}  // namespace orvane::contract
