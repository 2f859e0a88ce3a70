// The scenario player against a stand-in session folder and the stand-in platform as its own
// process: what its steps write for the program to read, its waits for the program's tray and
// queue, the outage it causes, and the browser that follows an opened sign-in URL through the
// platform's authorisation page to a callback on the loopback interface.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/standin/desktop_state.h"
#include "platform/standin/input_standin.h"
#include "platform/standin/journal.h"
#include "platform/standin/launcher_standin.h"
#include "platform/standin/session.h"
#include "platform/standin/tray_standin.h"
#include "scenario_player.h"
#include "support/standin_platform.h"
#include "support/standin_session.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "utils/time_stamps.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using scenario::BrowserFollower;
using scenario::PlayerOptions;
using scenario::ScenarioError;
using scenario::ScenarioPlayer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// A stand-in of the program's local server: the callback records what the browser brought and
// sends it on to "/", as the program's route does.
class CallbackServer {
 public:
  CallbackServer() {
    server_.Get("/callback", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      codes_.push_back(req.get_param_value("code"));
      states_.push_back(req.get_param_value("state"));
      res.set_redirect("/");
    });
    server_.Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("signed in", "text/html");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~CallbackServer() {
    server_.stop();
    thread_.join();
  }
  std::string redirect_uri() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/callback";
  }
  std::vector<std::string> states() {
    std::lock_guard lock(mutex_);
    return states_;
  }
  std::vector<std::string> codes() {
    std::lock_guard lock(mutex_);
    return codes_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> codes_, states_;
};

std::string encoded(const std::string& s) {
  return httplib::detail::encode_query_param(s);
}

class ScenarioPlayerTest : public ::testing::Test {
 protected:
  PlayerOptions options() {
    PlayerOptions o;
    o.session = session.dir();
    o.platform_url = platform.base_url();
    o.appdata = appdata.path();
    o.report = [this](const std::string& line) {
      std::lock_guard lock(mutex);
      lines.push_back(line);
    };
    return o;
  }
  std::string authorize_url(const CallbackServer& callback, const std::string& state) {
    return platform.authorize_url() + "?client_id=" + encoded(platform.options().client_id) +
           "&response_type=code&redirect_uri=" + encoded(callback.redirect_uri()) +
           "&scope=all&state=" + state;
  }
  void write_queue(const Json& records) {
    fs::create_directories(appdata.path() / "Orvane");
    std::ofstream(appdata.path() / "Orvane" / "offline_queue.json") << records.dump();
  }

  test::StandinPlatformProcess platform;
  test::StandinSession session;
  test::TempDir appdata{"orvane-appdata"};
  std::mutex mutex;
  std::vector<std::string> lines;
};

TEST_F(ScenarioPlayerTest, TheBrowserFollowsEachOpenedUrlThroughTheAuthorisationPageToTheCallback) {
  CallbackServer callback;
  BrowserFollower browser(session.dir(), [](const std::string&) {});
  // One URL opened in the default browser before the browser watches, one given to a started
  // browser program afterwards; a program start that is no browser is left alone.
  standin::append_journal_line(
      session.dir() / standin::LAUNCHER_FILE,
      {{"version", 1}, {"kind", "url"}, {"url", authorize_url(callback, "first")}});
  browser.start();
  standin::append_journal_line(session.dir() / standin::LAUNCHER_FILE,
                               {{"version", 1},
                                {"kind", "program"},
                                {"path", "C:/Apps/OrvaneUpdater.exe"},
                                {"args", {"/silentall"}}});
  standin::append_journal_line(
      session.dir() / standin::LAUNCHER_FILE,
      {{"version", 1},
       {"kind", "program"},
       {"path", "C:/Program Files (x86)/Microsoft/Edge/Application/msedge.exe"},
       {"args", {authorize_url(callback, "second")}}});
  ASSERT_TRUE(test::wait_until([&] { return browser.urls_followed() == 2; }));
  browser.stop();

  EXPECT_THAT(callback.states(), ElementsAre("first", "second"));
  for (const auto& code : callback.codes()) EXPECT_GE(code.size(), 4u);
  std::vector<int> statuses;
  for (const auto& visit : browser.visits()) statuses.push_back(visit.status);
  EXPECT_THAT(statuses, ElementsAre(302, 302, 200, 302, 302, 200));
  EXPECT_THAT(browser.visits()[1].url, HasSubstr(callback.redirect_uri() + "?code="));
}

// What `scenario_player follow-url` does with a URL a real desktop's browser hand-off gives it:
// follows it to the callback and reports every stop, without the codes and states of the query.
TEST_F(ScenarioPlayerTest, AUrlHandedOverIsFollowedToTheCallbackAndReportedWithoutItsQuery) {
  CallbackServer callback;
  std::vector<std::string> reported;
  const auto stops =
      scenario::follow_and_report(authorize_url(callback, "handed"),
                                  [&](const std::string& line) { reported.push_back(line); });

  EXPECT_THAT(callback.states(), ElementsAre("handed"));
  ASSERT_EQ(stops.size(), 3u);
  ASSERT_EQ(reported.size(), 4u);
  EXPECT_EQ(reported[0], "browser: opening " + platform.authorize_url() + "?…");
  EXPECT_EQ(reported[1], "browser:   GET " + platform.authorize_url() + "?… -> 302");
  EXPECT_EQ(reported[2], "browser:   GET " + callback.redirect_uri() + "?… -> 302");
  EXPECT_THAT(reported[3], ::testing::EndsWith(" -> 200"));
  for (const auto& line : reported) {
    EXPECT_THAT(line, Not(HasSubstr("code="))) << line;
    EXPECT_THAT(line, Not(HasSubstr("handed"))) << line;
  }
}

TEST_F(ScenarioPlayerTest, AnUnknownRedirectUriStopsAtTheAuthorisationPage) {
  const auto stops = scenario::follow_url(
      platform.authorize_url() + "?client_id=someone-else" +
      "&response_type=code&redirect_uri=" + encoded("http://127.0.0.1:1/callback") + "&state=s");
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].status, 400);
}

TEST_F(ScenarioPlayerTest, StepsWriteTheSessionAsTheProgramReadsIt) {
  ScenarioPlayer player(options());
  player.play(Json::parse(R"({"steps": [
    {"do": "open_window", "window": "word", "pid": 10, "exe": "WINWORD.EXE", "title": "Document1 - Word"},
    {"do": "open_window", "window": "chrome", "pid": 20, "exe": "chrome.exe", "title": "A",
     "address": "a.example/one", "say": "Chrome on a first site"},
    {"do": "address", "window": "chrome", "value": "b.example/two", "title": "B - Google Chrome"},
    {"do": "app_state", "prog_id": "Word.Application", "state": {"instances": [{"id": "main"}]}},
    {"do": "write_file", "path": "files/C/Docs/a.txt", "text": "hello"},
    {"do": "focus", "window": "word"},
    {"do": "title", "window": "word", "title": "Memo.docx - Word"},
    {"do": "click", "item": "Quit"}
  ]})"));

  const auto desktop = standin::load_desktop(session.dir());
  ASSERT_EQ(desktop.windows.size(), 2u);
  ASSERT_TRUE(desktop.foreground);
  const auto* front = desktop.find_window(*desktop.foreground);
  ASSERT_TRUE(front);
  EXPECT_EQ(front->title, "Memo.docx - Word");
  EXPECT_EQ(desktop.find_process(front->pid)->exe_name, "WINWORD.EXE");
  const auto& chrome = desktop.windows[1];
  ASSERT_EQ(chrome.edits.size(), 1u);
  EXPECT_EQ(chrome.edits[0].name, "Address and search bar");
  EXPECT_EQ(chrome.edits[0].value, "b.example/two");
  EXPECT_EQ(chrome.title, "B - Google Chrome");

  EXPECT_EQ(standin::read_state(session.dir() / "com" / "Word.Application.json"),
            Json::parse(R"({"version": 1, "instances": [{"id": "main"}]})"));
  std::ifstream file(session.dir() / "files/C/Docs/a.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "hello");
  EXPECT_TRUE(session.clicks_pending());
  EXPECT_THAT(lines, ::testing::Contains("now: Chrome on a first site"));
}

TEST_F(ScenarioPlayerTest, TheInputStepSetsWhenTheUserLastGaveInputAsTheProgramReadsIt) {
  standin::StandinInput input(session.dir());
  EXPECT_EQ(input.time_since_last_input(), std::nullopt) << "no input step yet";
  ScenarioPlayer(options()).play(
      Json::parse(R"({"steps": [{"do": "input", "seconds_ago": 700}]})"));
  const auto away = input.time_since_last_input();
  ASSERT_TRUE(away);
  EXPECT_GE(*away, 700s);
  EXPECT_LT(*away, 760s);
  ScenarioPlayer(options()).play(Json::parse(R"({"steps": [{"do": "input"}]})"));
  EXPECT_LT(input.time_since_last_input().value_or(1h), 60s);
}

TEST(ScenarioTodayTest, EveryTodayPlaceholderBecomesThatTimeOnTheGivenDayAndNothingElseChanges) {
  using namespace std::chrono;
  const local_days day{2026y / March / 5};
  const Json state = Json::parse(R"({"instances": [{"folders": [{"items": [
    {"sent_on": {"$today": "09:07"}, "subject": "$today", "n": 3},
    {"start": {"$today": "00:00"}, "end": {"$today": "23:59"},
     "last_modification_time": {"$datetime": "2026-01-02T03:04:05"},
     "other": {"$today": "10:00", "x": 1}}]}]}]})");
  EXPECT_EQ(scenario::with_today(state, day), Json::parse(R"({"instances": [{"folders": [{"items": [
    {"sent_on": {"$datetime": "2026-03-05T09:07:00"}, "subject": "$today", "n": 3},
    {"start": {"$datetime": "2026-03-05T00:00:00"}, "end": {"$datetime": "2026-03-05T23:59:00"},
     "last_modification_time": {"$datetime": "2026-01-02T03:04:05"},
     "other": {"$today": "10:00", "x": 1}}]}]}]})"));
}

TEST_F(ScenarioPlayerTest, AnAppStateStepWritesTheDateOfTheDayItRuns) {
  const std::string before = local_date(std::chrono::system_clock::now());
  ScenarioPlayer(options()).run_step(Json::parse(
      R"({"do": "app_state", "prog_id": "Outlook.Application",
          "state": {"instances": [{"sent_on": {"$today": "08:30"}}]}})"));
  const std::string after = local_date(std::chrono::system_clock::now());
  const Json written = *standin::read_state(session.dir() / "com" / "Outlook.Application.json");
  EXPECT_THAT(written["instances"][0]["sent_on"]["$datetime"].get<std::string>(),
              ::testing::AnyOf(before + "T08:30:00", after + "T08:30:00"));
}

TEST_F(ScenarioPlayerTest, WaitsForTheTrayAndTheQueueAndNamesWhatItSawWhenTheyDoNotCome) {
  ScenarioPlayer player(options());
  std::thread program([&] {
    std::this_thread::sleep_for(200ms);
    standin::write_state(session.dir() / standin::TRAY_FILE,
                         {{"version", 1}, {"visible", true}, {"title", "Orvane — Tracking"}});
    write_queue(Json::array({{{"id", "a"}}, {{"id", "b"}}}));
  });
  player.run_step(
      Json::parse(R"({"do": "wait_tray", "title": "Orvane — Tracking", "timeout": 10})"));
  player.run_step(Json::parse(R"({"do": "wait_queue", "at_least": 2, "timeout": 10})"));
  program.join();

  try {
    player.run_step(
        Json::parse(R"({"do": "wait_tray", "title": "Orvane — Not tracking", "timeout": 0.3})"));
    FAIL() << "the wait did not run out";
  } catch (const ScenarioError& e) {
    EXPECT_THAT(e.what(), HasSubstr("it shows \"Orvane — Tracking\""));
  }
  EXPECT_THROW(
      player.run_step(Json::parse(R"({"do": "wait_queue", "empty": true, "timeout": 0.3})")),
      ScenarioError);
  write_queue(Json::array());
  player.run_step(Json::parse(R"({"do": "wait_queue", "empty": true, "timeout": 10})"));
}

TEST_F(ScenarioPlayerTest, AnOutageRefusesConnectionsUntilThePlatformComesBackByItself) {
  ScenarioPlayer player(options());
  player.run_step(Json::parse(R"({"do": "network_down", "seconds": 1})"));
  EXPECT_FALSE(player.platform().healthy());
  const auto before = std::chrono::steady_clock::now();
  player.run_step(Json::parse(R"({"do": "network_up", "timeout": 20})"));
  EXPECT_TRUE(player.platform().healthy());
  EXPECT_GT(std::chrono::steady_clock::now() - before, 500ms);
}

TEST_F(ScenarioPlayerTest, ABadScenarioIsRefusedBeforeAnyStepRuns) {
  struct Case {
    const char* step;
    const char* message;
  };
  const Case cases[] = {
      {R"({"do": "dance"})", "unknown step \"dance\""},
      {R"({"do": "click"})", "needs \"item\""},
      {R"({"say": "no kind"})", "with \"do\""},
      {R"({"do": "wait_tray"})", "needs \"title\""},
      {R"({"do": "app_state", "prog_id": "A", "state": {"x": [{"$today": "9:05"}]}})",
       "\"$today\" needs a time of day HH:MM, not 9:05"},
      {R"({"do": "app_state", "prog_id": "A", "state": {"x": {"$today": "24:00"}}})", "not 24:00"},
      {R"({"do": "app_state", "prog_id": "A", "state": {"x": {"$today": 905}}})", "not 905"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    ScenarioPlayer player(options());
    Json scenario = {{"steps", Json::array({Json::parse(R"({"do": "click", "item": "Quit"})"),
                                            Json::parse(c.step)})}};
    try {
      player.play(scenario);
      ADD_FAILURE() << "played";
    } catch (const ScenarioError& e) {
      EXPECT_THAT(e.what(), HasSubstr("step 2"));
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
    EXPECT_FALSE(session.clicks_pending());
  }
}

TEST(ScenarioFileTest, TheDemoScenarioIsWellFormed) {
  const Json scenario = scenario::load_scenario(fs::path(ORVANE_SOURCE_DIR) /
                                                "tools/scenario_player/scenarios/workday.json");
  for (const auto& step : scenario["steps"])
    EXPECT_NO_THROW(ScenarioPlayer::check_step(step)) << step.dump();
}

}  // namespace
}  // namespace orvane
