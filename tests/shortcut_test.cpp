// The tray shell over the stand-in session's tray, message boxes, launcher and vault: the menu
// states as the session shows them, the boxes, the action queue, the sign-in wait on virtual time,
// and the token store's refresh against the stand-in platform.

#include "shortcut.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/standin/credential_vault.h"
#include "platform/standin/launcher_standin.h"
#include "platform/standin/message_box_standin.h"
#include "platform/standin/tray_standin.h"
#include "support/fake_clock.h"
#include "support/recording_logger.h"
#include "support/standin_platform.h"
#include "support/standin_session.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "token_record.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using test::FakeClock;
using test::RecordingLogger;
using test::StandinSession;
using test::TempDir;
using test::wait_until;
using Item = StandinSession::TrayItem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

double seconds_of(SysTime t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

class TrayShellTest : public ::testing::Test {
 public:
  TrayShellTest() {
    icons.write("Check.ico", "check");
    icons.write("Cross.ico", "cross");
  }
  ~TrayShellTest() override { finish(); }

  AuthConfig config() const {
    AuthConfig c;
    c.token_url = token_url;
    c.client_id = "orvane-test-client";
    c.client_secret = "test-secret-9f2c";
    c.product_web_domain = "vantrel.test";
    return c;
  }
  std::string icon_path(const std::string& name) const {
    return (icons.path() / (name + ".ico")).string();
  }
  // A stored record whose refresh token has `refresh_left` seconds and whose access token has
  // `access_left` seconds to live.
  void store_tokens(double access_left, double refresh_left,
                    const std::string& refresh_token = "refresh-1") {
    const double now = seconds_of(clock.now());
    Json record = {{"access_token", "access-1"},
                   {"refresh_token", refresh_token},
                   {"expires_at", now + access_left},
                   {"refresh_expires_at", now + refresh_left},
                   {"domain", ""},
                   {"user_name", ""},
                   {"saved_at", now},
                   {"api_endpoint", "http://127.0.0.1:9/api"},
                   {"orgkey", "org-1"}};
    vault.write(KEYRING_SERVICE, KEYRING_CREDENTIAL_KEY, to_json_text(record));
  }

  // The shell over a token store loaded from the vault as it is now; its icon's loop runs on a
  // thread of the test, as the program's runs on its main thread.
  void start(bool with_icon = true) {
    auth = std::make_unique<AuthManager>(
        vault, clock, [this] { return config(); }, log);
    ShellTracking tracking;
    tracking.run = [this] {
      // A start while tracking still runs returns at once, as the lifecycle's own start does.
      if (++tracking_runs > 1 && lifecycle_runs_once) return;
      tracking_may_end.wait();
    };
    tracking.cleanup = [this] {
      ++cleanups;
      if (cleanup_fails) throw std::runtime_error("manager stop hung");
    };
    tracking.kill_worker = [this] { ++worker_kills; };
    ShellWaits waits;
    waits.wait_for_signal = [this](ManualResetEvent& signal, Seconds limit) {
      int n = 0;
      {
        std::lock_guard lock(waits_mutex);
        login_waits.push_back(limit.count());
        n = static_cast<int>(login_waits.size());
      }
      if (during_wait) during_wait(n);
      clock.sleep_for(limit);
      return signal.is_set();
    };
    waits.clock = &system_clock();
    TrayShellOptions options;
    options.themed_icon_path = [this](const std::string& name) { return icon_path(name); };
    options.end_process = [this](int status) { exits.push_back(status); };
    shell = std::make_unique<TrayShell>(
        *auth, tracking,
        ShellServerLink{completed, cancelled, [this] { return authorization_url(); }}, tray, boxes,
        launcher, waits, options, log);
    shell->setup_auth_event_listeners();
    if (with_icon) {
      icon = shell->setup_tray_icon();
      tray_thread = std::thread([this] { shell->run_tray_loop(); });
      ASSERT_TRUE(wait_until([&] { return session.tray() && session.tray()->visible; }));
      // tray.json is written before its history line is appended; a test counts the lines.
      ASSERT_TRUE(wait_until([&] {
        const auto history = session.tray_history();
        return !history.empty() && history.back().event == "shown";
      }));
    }
  }
  void finish() {
    if (icon) icon->stop();
    if (tray_thread.joinable()) tray_thread.join();
    tracking_may_end.set();
    for (const auto& box : session.message_boxes())
      if (box.open) session.close_message_box(box.id);
    shell.reset();
  }

  // Waits until the session's tray shows the title; true when it does.
  bool tray_shows(const std::string& title) {
    return wait_until([&] {
      auto t = session.tray();
      return t && t->title == title;
    });
  }
  std::vector<StandinSession::MessageBoxRecord> boxes_when(std::size_t count) {
    wait_until([&] { return session.message_boxes().size() >= count; });
    return session.message_boxes();
  }

  StandinSession session;
  TempDir icons{"orvane-icons"};
  FakeClock clock;
  RecordingLogger log;
  standin::StandinCredentialVault vault{session.dir()};
  standin::StandinTray tray{session.dir(), 2ms};
  standin::StandinMessageBoxes boxes{session.dir(), system_clock(), 2ms};
  standin::StandinLauncher launcher{session.dir()};
  ManualResetEvent completed;
  ManualResetEvent cancelled;
  std::string token_url = "http://127.0.0.1:9/oauth/token";
  std::function<std::string()> authorization_url = [] {
    return std::string("https://auth.test/authorize?state=abc");
  };

  std::atomic<int> tracking_runs{0};
  bool lifecycle_runs_once = false;
  ManualResetEvent tracking_may_end;
  std::atomic<int> cleanups{0};
  std::atomic<int> worker_kills{0};
  bool cleanup_fails = false;
  std::vector<int> exits;
  std::mutex waits_mutex;
  std::vector<double> login_waits;
  std::function<void(int)> during_wait;

  std::unique_ptr<AuthManager> auth;
  std::unique_ptr<TrayShell> shell;
  std::shared_ptr<ShellTrayIcon> icon;
  std::thread tray_thread;
};

// ---- menu states ----

TEST_F(TrayShellTest, EachMenuStateShowsItsIconTitleAndItemsInOrder) {
  struct Case {
    const char* name;
    bool signed_in;
    std::function<void(TrayShellTest&)> reach;
    const char* icon;
    const char* title;
    std::vector<Item> items;
  };
  const std::vector<Case> cases = {
      {"signed out",
       false,
       [](TrayShellTest&) {},
       "Cross",
       "Orvane — Not tracking",
       {{"Start", true, true}, {"Quit", true, false}}},
      {"paused",
       true,
       [](TrayShellTest&) {},
       "Cross",
       "Orvane — Not tracking",
       {{"Resume Tracking", true, true}, {"Logout", true, false}, {"Quit", true, false}}},
      {"tracking",
       true,
       [](TrayShellTest& t) { t.shell->start_tracking(); },
       "Check",
       "Orvane — Tracking",
       {{"Status: Tracking...", false, false}, {"Stop", true, false}, {"Quit", true, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    finish();
    vault.remove(KEYRING_SERVICE, KEYRING_CREDENTIAL_KEY);
    if (c.signed_in) store_tokens(3600, 10 * 86400);
    start();
    c.reach(*this);
    ASSERT_TRUE(tray_shows(c.title));
    ASSERT_TRUE(wait_until([&] { return session.tray()->menu == c.items; }));
    EXPECT_EQ(session.tray()->image, icon_path(c.icon));
  }
}

TEST_F(TrayShellTest, ClickingTheIconRunsTheDefaultItem) {
  store_tokens(3600, 10 * 86400);
  start();
  session.click_tray_icon();  // "Resume Tracking"
  ASSERT_TRUE(tray_shows("Orvane — Tracking"));
  EXPECT_TRUE(wait_until([&] { return tracking_runs.load() == 1; }));
}

// ---- message boxes ----

TEST_F(TrayShellTest, MessageBoxesCarryTheirKindTitleAndTextLineByLine) {
  start(false);
  struct Case {
    std::function<void(TrayShell&)> show;
    StandinSession::MessageBoxRecord expected;
  };
  const std::vector<Case> cases = {
      {[](TrayShell& s) { s.show_browser_error_popup(); },
       {0, "error", "Orvane Browser Error",
        "Failed to open browser for login.\n\nPlease manually navigate to the Orvane login page or "
        "try again.",
        false}},
      {[](TrayShell& s) { s.show_login_error_popup("boom"); },
       {0, "error", "Orvane Login Error",
        "Login process failed:\nboom\n\nPlease try again or contact support.", false}},
      {[](TrayShell& s) { s.show_login_required_popup(); },
       {0, "warning", "Orvane Login Required",
        "Your session has expired. Please click the Orvane icon and select 'Login' to continue "
        "tracking.",
        false}},
      {[](TrayShell& s) { s.show_token_expiry_warning("Refresh token expires in 10.0 hours"); },
       {0, "warning", "Orvane Session Expiring",
        "Refresh token expires in 10.0 hours\n\nYou may need to log in again soon to continue "
        "tracking.",
        false}},
  };
  int id = 0;
  for (const auto& c : cases) {
    ++id;
    std::atomic<bool> returned{false};
    std::thread t([&] {
      c.show(*shell);
      returned = true;
    });
    auto shown = boxes_when(id);
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(id));
    EXPECT_TRUE(shown.back().open);
    EXPECT_FALSE(returned.load()) << "a box blocks the thread that shows it";
    session.close_message_box(shown.back().id);
    t.join();
    auto got = session.message_boxes().back();
    EXPECT_EQ(got.kind, c.expected.kind);
    EXPECT_EQ(got.title, c.expected.title);
    EXPECT_EQ(got.text, c.expected.text);
  }
}

// ---- authentication events and the action queue ----

TEST_F(TrayShellTest, RefreshFailureDataDecidesWhatIsQueued) {
  start(false);
  struct Case {
    Json data;
    std::vector<std::string> kinds;
    std::string warning;
  };
  const std::vector<Case> cases = {
      {{{"error", "bad"}, {"requires_login", true}},
       {"refresh_failed"},
       "Token refresh failed - user needs to login again"},
      {{{"error", "in 3.0 hours"}, {"requires_login", false}, {"expires_soon", true}},
       {"expires_soon"},
       "Refresh token expires soon: in 3.0 hours"},
      {{{"expires_soon", true}}, {"expires_soon"}, "Refresh token expires soon: Unknown"},
      {{{"error", "timeout"}, {"requires_login", false}},
       {},
       "Token refresh failed temporarily: timeout"},
      {Json::object(), {}, "Token refresh failed temporarily: Unknown error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data.dump());
    auth->_emit_event(AuthEventType::TOKEN_REFRESH_FAILED, c.data);
    std::vector<std::string> kinds;
    for (const auto& a : shell->pending_ui_actions()) kinds.push_back(a.kind);
    EXPECT_EQ(kinds, c.kinds);
    EXPECT_TRUE(log.has(LogLevel::warning, c.warning));
    shell.reset();
    start(false);
  }
}

TEST_F(TrayShellTest, EventsOfOneIntervalAreHandledInTheOrderRaised) {
  store_tokens(3600, 10 * 86400);
  start();
  // Both arrive before the action thread's next look: the logout is handled first, then the
  // sign-in starts tracking again.
  auth->logout();
  auth->update_tokens({.access_token = "a2", .refresh_token = "r2", .api_endpoint = "http://x"});
  auth->_emit_event(AuthEventType::LOGIN_SUCCESS);
  ASSERT_EQ(shell->pending_ui_actions().size(), 2u);
  EXPECT_EQ(shell->pending_ui_actions()[0].kind, "logout");
  EXPECT_EQ(shell->pending_ui_actions()[1].kind, "login_success");
  shell->start_ui_action_thread();
  ASSERT_TRUE(tray_shows("Orvane — Tracking"));
  EXPECT_TRUE(shell->is_tracking());
}

TEST_F(TrayShellTest, LoginSuccessWhileTrackingStartsNoSecondThread) {
  store_tokens(3600, 10 * 86400);
  start();
  shell->start_tracking();
  ASSERT_TRUE(wait_until([&] { return tracking_runs.load() == 1; }));
  const auto states_before = session.tray_history().size();
  auth->_emit_event(AuthEventType::LOGIN_SUCCESS);
  shell->process_pending_ui_actions();
  ASSERT_TRUE(wait_until([&] { return session.tray_history().size() > states_before; }));
  EXPECT_EQ(tracking_runs.load(), 1);
  EXPECT_EQ(log.count("Starting tracking..."), 1u);
  EXPECT_EQ(session.tray()->title, "Orvane — Tracking");
}

TEST_F(TrayShellTest, StopWhileTrackingDeletesTheRecordAndShowsSignedOut) {
  store_tokens(3600, 10 * 86400);
  start();
  shell->start_ui_action_thread();
  shell->start_tracking();
  ASSERT_TRUE(tray_shows("Orvane — Tracking"));
  session.click_menu_item("Stop");
  ASSERT_TRUE(tray_shows("Orvane — Not tracking"));
  EXPECT_EQ(session.tray()->menu,
            (std::vector<Item>{{"Start", true, true}, {"Quit", true, false}}));
  EXPECT_FALSE(vault.read(KEYRING_SERVICE, KEYRING_CREDENTIAL_KEY));
  EXPECT_FALSE(shell->is_tracking());
  EXPECT_TRUE(log.has(LogLevel::info, "User initiated logout"));
}

TEST_F(TrayShellTest, TrackingStoppedOnlyChangesATrayThatShowsTracking) {
  store_tokens(3600, 10 * 86400);
  start();
  const auto states = session.tray_history().size();
  shell->_on_tracking_stopped();
  shell->process_pending_ui_actions();
  // The tray applies posted changes in order: once the start's change shows, a change the stop
  // had posted before it would show in the history too.
  shell->start_tracking();
  ASSERT_TRUE(tray_shows("Orvane — Tracking"));
  const auto history = session.tray_history();
  ASSERT_GT(history.size(), states);
  for (std::size_t i = states; i < history.size(); ++i) {
    EXPECT_EQ(history[i].title, "Orvane — Tracking") << "not tracking: the stop changes nothing";
  }

  shell->_on_tracking_stopped();
  shell->process_pending_ui_actions();
  ASSERT_TRUE(tray_shows("Orvane — Not tracking"));
  EXPECT_EQ(session.tray()->menu.front().text, "Resume Tracking");
}

TEST_F(TrayShellTest, RejectedRefreshShowsSignedOutThenTheLoginRequiredBox) {
  store_tokens(3600, 10 * 86400);
  start();
  shell->start_ui_action_thread();
  auth->_clear_tokens();
  auth->_emit_event(AuthEventType::TOKEN_REFRESH_FAILED,
                    Json{{"error", "invalid_grant"}, {"requires_login", true}});
  const auto shown = boxes_when(1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Orvane Login Required");
  // The refresh came first: Signed out was posted to the tray before the box opened. The tray
  // applies what is posted on its own thread, so the file may show it a moment later.
  EXPECT_TRUE(test::wait_until([&] {
    const auto tray = session.tray();
    return tray && !tray->menu.empty() && tray->menu.front().text == "Start";
  }));
}

// ---- the session-expiry warning after start-up ----

TEST_F(TrayShellTest, AnExpiringSessionIsWarnedOnceAfterTheListenersExist) {
  store_tokens(3600, 10 * 3600);
  start(false);
  EXPECT_TRUE(shell->pending_ui_actions().empty()) << "the load-time event reached no listener";
  shell->queue_session_expiry_warning();
  shell->queue_session_expiry_warning();
  const auto pending = shell->pending_ui_actions();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].kind, "expires_soon");
  EXPECT_EQ(pending[0].data["error"], "Refresh token expires in 10.0 hours");
  std::thread t([&] { shell->process_pending_ui_actions(); });
  const auto shown = boxes_when(1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Orvane Session Expiring");
  EXPECT_THAT(shown[0].text, HasSubstr("Refresh token expires in 10.0 hours\n\n"));
  session.close_message_box(shown[0].id);
  t.join();
}

TEST_F(TrayShellTest, ALongSessionGetsNoExpiryWarning) {
  store_tokens(3600, 10 * 86400);
  start(false);
  shell->queue_session_expiry_warning();
  EXPECT_TRUE(shell->pending_ui_actions().empty());
}

// ---- the sign-in flow ----

TEST_F(TrayShellTest, WithoutEdgeTheDefaultBrowserOpensTheSignInPage) {
  start();
  completed.set();  // cleared by the flow; set again by the "callback" below
  during_wait = [this](int) { completed.set(); };
  shell->_handle_login_flow();
  EXPECT_THAT(session.urls_opened(), ElementsAre("https://auth.test/authorize?state=abc"));
  EXPECT_TRUE(session.programs_started().empty());
  EXPECT_TRUE(log.has(LogLevel::info, "Login completed successfully"));
}

TEST_F(TrayShellTest, EdgeAtItsPathOpensTheSignInPage) {
  // On this system the Windows path is relative: make it exist below a working folder.
  TempDir cwd{"orvane-cwd"};
  cwd.write(EDGE_EXECUTABLE_PATH, "edge");
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(cwd.path());
  start(false);
  during_wait = [this](int) { cancelled.set(); };
  shell->_handle_login_flow();
  std::filesystem::current_path(old);
  EXPECT_THAT(session.programs_started(),
              ElementsAre(StandinSession::ProgramStart{EDGE_EXECUTABLE_PATH,
                                                       {"https://auth.test/authorize?state=abc"}}));
  EXPECT_TRUE(session.urls_opened().empty());
  EXPECT_TRUE(log.has(LogLevel::info, "Login cancelled by user"));
}

TEST_F(TrayShellTest, NoCallbackWithinTwoMinutesEndsTheWaitWithoutABox) {
  start();
  shell->_handle_login_flow();
  EXPECT_EQ(login_waits, std::vector<double>(24, 5.0));
  EXPECT_TRUE(
      log.has(LogLevel::info, "Login wait timed out after 2 minutes; browser flow still active"));
  EXPECT_TRUE(session.message_boxes().empty());
  // The last state shown after the sign-in state is Signed out.
  ASSERT_TRUE(wait_until([&] {
    const auto h = session.tray_history();
    return !h.empty() && h.back().title == "Orvane — Not tracking" &&
           h.back().menu.front().text == "Start" &&
           std::any_of(h.begin(), h.end(),
                       [](const auto& st) { return st.title == "Orvane — Logging in..."; });
  }));
}

TEST_F(TrayShellTest, CancelLoginShowsSignedOutAndALaterBrowserSignInStillStartsTracking) {
  start();
  shell->start_ui_action_thread();
  during_wait = [&](int n) {
    if (n == 1) {
      // A sign-in in progress: its own menu, no default item.
      EXPECT_TRUE(tray_shows("Orvane — Logging in..."));
      EXPECT_TRUE(wait_until([&] {
        return session.tray()->menu == std::vector<Item>{{"Login in progress...", false, false},
                                                         {"Cancel Login", true, false},
                                                         {"Quit", true, false}};
      }));
      EXPECT_EQ(session.tray()->image, icon_path("Cross"));
    }
    if (n == 3) {
      session.click_menu_item("Cancel Login");
      EXPECT_TRUE(wait_until([&] { return session.tray_clicks().size() == 1; }));
      EXPECT_EQ(session.tray_clicks()[0].result, "ran");
      // Signed out at once, while the wait still runs.
      EXPECT_TRUE(tray_shows("Orvane — Not tracking"));
    }
  };
  shell->_handle_login_flow();
  EXPECT_EQ(login_waits.size(), 3u) << "the wait ends at the step after the cancel";
  EXPECT_TRUE(log.has(LogLevel::info, "Login cancelled by user"));

  // The user finishes in the browser: the callback stores tokens and raises LOGIN_SUCCESS.
  auth->update_tokens({.access_token = "a2", .refresh_token = "r2", .api_endpoint = "http://x"});
  completed.set();
  auth->_emit_event(AuthEventType::LOGIN_SUCCESS);
  ASSERT_TRUE(tray_shows("Orvane — Tracking"));
  EXPECT_TRUE(wait_until([&] { return tracking_runs.load() == 1; }));
}

TEST_F(TrayShellTest, ABrowserThatCannotStartGivesTheBrowserErrorBox) {
  start();
  session.set_launcher_fault("open_url", "No application is associated");
  std::thread flow([&] { shell->_handle_login_flow(); });
  const auto shown = boxes_when(1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Orvane Browser Error");
  session.close_message_box(shown[0].id);
  flow.join();
  EXPECT_TRUE(log.has(LogLevel::error, "Failed to open browser: No application is associated"));
  EXPECT_TRUE(login_waits.empty());
  EXPECT_TRUE(tray_shows("Orvane — Not tracking"));
}

TEST_F(TrayShellTest, AnyOtherSignInFailureGivesTheLoginErrorBoxWithItsText) {
  authorization_url = []() -> std::string { throw std::runtime_error("no port yet"); };
  start();
  std::thread flow([&] { shell->_handle_login_flow(); });
  const auto shown = boxes_when(1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Orvane Login Error");
  EXPECT_EQ(shown[0].text,
            "Login process failed:\nno port yet\n\nPlease try again or contact support.");
  session.close_message_box(shown[0].id);
  flow.join();
  EXPECT_TRUE(log.has(LogLevel::error, "Login flow error: no port yet"));
}

TEST_F(TrayShellTest, OnLoginWhileSignedInDoesNothing) {
  store_tokens(3600, 10 * 86400);
  start(false);
  shell->on_login();
  EXPECT_TRUE(log.has(LogLevel::info, "Already authenticated"));
  EXPECT_TRUE(session.urls_opened().empty());
}

// ---- start-up ----

TEST_F(TrayShellTest, ValidStoredTokensStartTrackingAtStartUp) {
  store_tokens(3600, 10 * 86400);
  start(false);
  shell->check_startup_auth();
  EXPECT_TRUE(shell->is_tracking());
  EXPECT_TRUE(log.has(LogLevel::info, "Authentication valid on startup - starting tracking"));
  EXPECT_TRUE(session.urls_opened().empty());
}

TEST_F(TrayShellTest, ARefreshRefusedWith401AtStartUpClearsTheVaultOpensSignInAndWarns) {
  test::StandinPlatformProcess platform;
  token_url = platform.token_url();
  platform.command("fault 401 1 token");
  store_tokens(-10, 10 * 86400);  // the access token has expired: the start-up check refreshes
  start();
  shell->start_ui_action_thread();
  during_wait = [this](int) { tray_shows("Orvane — Logging in..."); };
  shell->check_startup_auth();

  EXPECT_FALSE(vault.read(KEYRING_SERVICE, KEYRING_CREDENTIAL_KEY));
  EXPECT_TRUE(log.has(LogLevel::info, "No valid authentication on startup - prompting login"));
  ASSERT_TRUE(wait_until([&] { return session.urls_opened().size() == 1; }));
  const auto shown = boxes_when(1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Orvane Login Required");
  session.close_message_box(shown[0].id);
  cancelled.set();
}

// ---- quitting ----

TEST_F(TrayShellTest, QuitWhileTrackingEndsWithZeroEvenWhenTheCleanUpFails) {
  store_tokens(3600, 10 * 86400);
  start();
  shell->start_tracking();
  ASSERT_TRUE(tray_shows("Orvane — Tracking"));
  cleanup_fails = true;
  session.click_menu_item("Quit");
  ASSERT_TRUE(wait_until([&] { return !session.tray()->visible; }));
  tray_thread.join();
  EXPECT_EQ(cleanups.load(), 1);
  EXPECT_EQ(worker_kills.load(), 1);
  EXPECT_EQ(exits, std::vector<int>{0});
  EXPECT_TRUE(log.has(LogLevel::error, "Error during cleanup: manager stop hung"));
  const auto messages = log.messages();
  EXPECT_EQ(messages.back(), "Exiting");
}

// ---- the shell's threads ----

// Each sign-in and each start of tracking runs on a thread of its own. Over a long session of
// sign-ins and stops the shell holds only the tracking thread that still runs and the few
// threads that had not quite ended when the next one started: finished ones are joined.
TEST_F(TrayShellTest, FinishedThreadsAreJoinedOverManySignInAndStopCycles) {
  lifecycle_runs_once = true;
  start(false);
  during_wait = [this](int) { completed.set(); };  // the callback comes during the first step
  for (std::size_t cycle = 1; cycle <= 100; ++cycle) {
    shell->on_login();
    ASSERT_TRUE(wait_until([&] { return log.count("Login completed successfully") == cycle; }));
    auth->update_tokens({.access_token = "a", .refresh_token = "r", .api_endpoint = "http://x"});
    auth->_emit_event(AuthEventType::LOGIN_SUCCESS);
    shell->process_pending_ui_actions();  // "login_success": a tracking thread is started
    ASSERT_TRUE(shell->is_tracking()) << "cycle " << cycle;
    shell->on_logout();                   // "Stop"
    shell->process_pending_ui_actions();  // "logout"
    ASSERT_FALSE(shell->is_tracking()) << "cycle " << cycle;
    ASSERT_LE(shell->thread_objects(), 4u) << "cycle " << cycle;
  }
  EXPECT_TRUE(wait_until([&] { return tracking_runs.load() == 100; })) << "one start per cycle";
  // The destructor (finish) joins what is left, the tracking thread that still runs among them.
}

}  // namespace
}  // namespace orvane
