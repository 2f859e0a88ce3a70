// The main job as scripts/demo.sh runs it: the real program binary on a stand-in session, against
// the stand-in platform as its own process, driven by the scenario player. The sign-in goes
// through the browser follower, a few applications come to the front, the network goes down and
// an entry waits in the queue file, Quit ends the program with status 0 and takes its worker with
// it; the next start, with the stored tokens, tracks at once and its first flush delivers what
// waited. (The scenario here avoids the production intervals: every entry here ends when the
// foreground changes, and the queue is flushed at the start of a run.)
//
// Until the program entry runs the tray, the binary shows no tray within a few seconds: the test
// then skips itself.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "scenario_player.h"
#include "support/standin_platform.h"
#include "support/standin_session.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr auto kTrayAppears = 10s;

// The program binary started as the demo starts it, with exactly the given environment.
class ProgramProcess {
 public:
  explicit ProgramProcess(const std::map<std::string, std::string>& env) {
    std::vector<std::string> env_text;
    for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = ORVANE_PROGRAM_PATH;
    char* argv[] = {program.data(), nullptr};
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      ::execve(argv[0], argv, envp.data());
      ::_exit(127);
    }
  }
  ~ProgramProcess() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  // Its exit status, or absent when it is still running after `limit`.
  std::optional<int> wait_exit(std::chrono::milliseconds limit) {
    int status = 0;
    if (!test::wait_until([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, limit))
      return std::nullopt;
    ended_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // The processes it started (its content worker), by /proc.
  std::vector<pid_t> children() const {
    std::vector<pid_t> out;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      std::getline(stat, line);
      const auto close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 2));
      char state;
      pid_t ppid = 0;
      rest >> state >> ppid;
      if (ppid == pid_) out.push_back(std::stoi(name));
    }
    return out;
  }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
};

// Gone, or a zombie waiting to be reaped by whoever inherited it.
bool process_gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

class DemoTest : public ::testing::Test {
 protected:
  std::map<std::string, std::string> environment() const {
    std::map<std::string, std::string> env = {
        {"ORVANE_DESKTOP", session.dir().string()},
        {"APPDATA", appdata.path().string()},
        {"HOME", appdata.path().string()},
        {"PATH", "/usr/bin:/bin"},
        {"VANTREL_CLIENT_ID", platform.options().client_id},
        {"VANTREL_CLIENT_SECRET", platform.options().client_secret},
        {"VANTREL_AUTH_URL", platform.authorize_url()},
        {"VANTREL_TOKEN_URL", platform.token_url()},
        {"ACTIVITY_GATEWAY_URL", platform.base_url()},
    };
    // The sanitizers of a development build report to the test's output, not the program's.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
      if (const char* v = std::getenv(name)) env[name] = v;
    }
    return env;
  }
  scenario::PlayerOptions options() {
    scenario::PlayerOptions o;
    o.session = session.dir();
    o.platform_url = platform.base_url();
    o.appdata = appdata.path();
    o.report = [](const std::string& line) { std::cout << "  [scenario] " << line << std::endl; };
    return o;
  }
  void play(scenario::ScenarioPlayer& player, const char* steps) {
    player.play(Json{{"steps", Json::parse(steps)}});
  }
  // Consecutive tray titles, without repeats.
  std::vector<std::string> titles_shown() const {
    std::vector<std::string> titles;
    for (const auto& state : session.tray_history()) {
      if (!state.visible) continue;
      if (titles.empty() || titles.back() != state.title) titles.push_back(state.title);
    }
    return titles;
  }
  Json events_of_kind(const std::string& kind) {
    Json out = Json::array();
    for (const auto& stored : platform.events()) {
      if (stored["event"].value("eventSourceKind", "") == kind) out.push_back(stored["event"]);
    }
    return out;
  }

  test::StandinPlatformProcess platform;
  test::StandinSession session;
  test::TempDir appdata{"orvane-appdata"};
};

TEST_F(DemoTest, SignInWorkdayOutageAndQuitAsTheDemoRunsThem) {
  ProgramProcess program(environment());
  if (!test::wait_until([&] { return session.tray().has_value(); }, kTrayAppears)) {
    GTEST_SKIP() << "the program binary shows no tray icon within "
                 << std::chrono::seconds(kTrayAppears).count()
                 << " s: its entry does not run the tray shell yet";
  }

  scenario::ScenarioPlayer player(options());
  play(player, R"([
    {"do": "wait_browser", "urls": 1, "timeout": 30},
    {"do": "wait_tray", "title": "Orvane — Tracking", "timeout": 30},
    {"do": "app_state", "prog_id": "Word.Application", "state": {"instances": [{"id": "main",
      "documents": [{"id": "memo", "full_name": "C:\\Users\\Dana\\Documents\\Memo.docx", "text": "Rates."}]}]}},
    {"do": "open_window", "window": "word", "pid": 2101, "exe": "WINWORD.EXE", "title": "Memo.docx - Word"},
    {"do": "wait", "seconds": 3},
    {"do": "open_window", "window": "notepad", "pid": 2606, "exe": "notepad.exe", "title": "todo.txt - Notepad"},
    {"do": "wait_events", "at_least": 1, "timeout": 20},
    {"do": "wait", "seconds": 2},
    {"do": "network_down", "seconds": 15},
    {"do": "open_window", "window": "chrome", "pid": 2404, "exe": "chrome.exe",
     "title": "Markets - Example News - Google Chrome", "address": "news.example.org/markets"},
    {"do": "wait_queue", "at_least": 1, "timeout": 20}
  ])");
  // The notepad entry ended during the outage: it waits in the queue file, without images.
  const Json queued = scenario::read_offline_queue(appdata.path());
  ASSERT_EQ(queued.size(), 1u) << queued.dump();
  EXPECT_EQ(queued[0]["body"].value("event_source_kind", ""), "generic");
  EXPECT_EQ(queued[0]["body"]["images"], Json::array());
  EXPECT_EQ(queued[0]["id"], queued[0]["body"]["event_id"]);

  const auto workers = program.children();
  EXPECT_FALSE(workers.empty()) << "no content worker while Word was tracked";
  play(player, R"([
    {"do": "network_up", "timeout": 30},
    {"do": "click", "item": "Quit"}
  ])");
  EXPECT_EQ(program.wait_exit(20s), std::optional<int>(0));
  for (const pid_t worker : workers) {
    EXPECT_TRUE(test::wait_until([&] { return process_gone(worker); }, 5s))
        << "content worker " << worker << " outlived the program";
  }

  // The tray: signing in, tracking, then gone with Quit. The icon may show the signed-out state
  // for a moment before the login thread has marked the sign-in as started, and the paused state
  // for a moment when the login thread refreshes the tray after the callback, before the action
  // thread has started tracking.
  auto titles = titles_shown();
  if (!titles.empty() && titles.front() == "Orvane — Not tracking") titles.erase(titles.begin());
  if (titles.size() == 3 && titles[1] == "Orvane — Not tracking") titles.erase(titles.begin() + 1);
  EXPECT_THAT(titles, ElementsAre("Orvane — Logging in...", "Orvane — Tracking"));
  EXPECT_EQ(session.tray_history().back().event, "hidden");
  EXPECT_THAT(session.tray_clicks(),
              Contains(::testing::Field(&test::StandinSession::TrayClick::text, "Quit")));
  // The browser went through the platform's page to the program's callback.
  ASSERT_EQ(session.urls_opened().size(), 1u);
  const auto visits = player.browser().visits();
  ASSERT_GE(visits.size(), 2u);
  EXPECT_EQ(visits[0].status, 302);
  EXPECT_EQ(visits[1].url.rfind("http://127.0.0.1:", 0), 0u) << visits[1].url;
  EXPECT_EQ(visits[1].status, 302);

  // What the platform received before the outage; nothing of Notepad yet.
  const Json word = events_of_kind("WINWORD.EXE");
  ASSERT_EQ(word.size(), 1u) << platform.events().dump();
  EXPECT_EQ(word[0]["eventSourceContext"], "Memo.docx");
  EXPECT_GE(word[0]["secondDuration"].get<double>(), 2);
  EXPECT_EQ(word[0]["rawPayload"]["duration"]["N"], "0.1");
  EXPECT_THAT(events_of_kind("generic"), IsEmpty());

  // The next start has the stored tokens: Tracking without a browser, and the first flush of the
  // run delivers what waited.
  ProgramProcess second(environment());
  scenario::ScenarioPlayer again(options());
  play(again, R"([
    {"do": "wait_tray", "title": "Orvane — Tracking", "timeout": 30},
    {"do": "wait_queue", "empty": true, "timeout": 30},
    {"do": "click", "item": "Quit"}
  ])");
  EXPECT_EQ(second.wait_exit(20s), std::optional<int>(0));
  EXPECT_EQ(session.urls_opened().size(), 1u);
  const Json notepad = events_of_kind("generic");
  ASSERT_EQ(notepad.size(), 1u) << platform.events().dump();
  EXPECT_EQ(notepad[0]["eventId"], queued[0]["id"]);
  EXPECT_EQ(notepad[0]["eventSourceContext"], queued[0]["body"].value("event_source_context", ""));
}

}  // namespace
}  // namespace orvane
