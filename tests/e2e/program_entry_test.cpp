// The built program on a stand-in session: the refusal of a computer that is not Windows, one
// instance per logon, a start after a crash, tracking before the icon shows, and Quit.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/standin/credential_vault.h"
#include "support/standin_platform.h"
#include "support/standin_session.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"
#include "token_record.h"
#include "utils/clock.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using test::StandinSession;
using test::TempDir;
using test::wait_until;
using ::testing::HasSubstr;

// The program as a child process with exactly `env`, its standard output in a file.
class Program {
 public:
  Program(const std::map<std::string, std::string>& env, const std::filesystem::path& out)
      : out_(out) {
    pid_ = ::fork();
    if (pid_ == 0) {
      std::vector<std::string> entries;
      for (const auto& [k, v] : env) entries.push_back(k + "=" + v);
      std::vector<char*> envp;
      for (auto& e : entries) envp.push_back(e.data());
      envp.push_back(nullptr);
      FILE* f = std::fopen(out.c_str(), "w");
      if (f) ::dup2(::fileno(f), 1);
      ::execle(ORVANE_PROGRAM_PATH, ORVANE_PROGRAM_PATH, static_cast<char*>(nullptr), envp.data());
      ::_exit(127);
    }
  }
  ~Program() {
    if (!ended_) {
      ::kill(pid_, SIGKILL);
      wait_for_exit(5s);
    }
  }
  pid_t pid() const { return pid_; }
  // The exit status, or -1 when it still runs after `limit`.
  int wait_for_exit(std::chrono::milliseconds limit = 20s) {
    if (ended_) return status_;
    int raw = 0;
    if (!wait_until([&] { return ::waitpid(pid_, &raw, WNOHANG) == pid_; }, limit)) return -1;
    ended_ = true;
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return status_;
  }
  bool running() { return wait_for_exit(0ms) == -1; }
  std::string out() const {
    std::ifstream in(out_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::filesystem::path out_;
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = -1;
};

class ProgramEntryTest : public ::testing::Test {
 protected:
  std::map<std::string, std::string> env(bool on_session = true) const {
    std::map<std::string, std::string> e = {
        {"PATH", "/usr/bin:/bin"},
        {"HOME", work.path().string()},
        {"VANTREL_CLIENT_ID", platform.options().client_id},
        {"VANTREL_CLIENT_SECRET", platform.options().client_secret},
        {"VANTREL_AUTH_URL", platform.authorize_url()},
        {"VANTREL_TOKEN_URL", platform.token_url()},
    };
    if (on_session) e["ORVANE_DESKTOP"] = session.dir().string();
    return e;
  }
  std::filesystem::path out(const std::string& name) const { return work.path() / name; }
  // The tray shown by the process.
  bool tray_shown_by(pid_t pid) {
    return wait_until([&] {
      auto t = session.tray();
      return t && t->visible && t->pid == pid;
    });
  }

  test::StandinPlatformProcess platform;
  StandinSession session;
  TempDir work{"orvane-entry"};
};

TEST_F(ProgramEntryTest, ADevelopmentRunOnAComputerThatIsNotWindowsEndsWithZero) {
  Program p(env(false), out("out.txt"));
  EXPECT_EQ(p.wait_for_exit(), 0);
  EXPECT_THAT(p.out(), HasSubstr("cannot run this program on a non-Windows computer of platform: "
                                 "Linux"));
  EXPECT_FALSE(session.tray());
}

TEST_F(ProgramEntryTest, OneInstancePerLogonAndANewStartAfterACrash) {
  Program first(env(), out("first.txt"));
  ASSERT_TRUE(tray_shown_by(first.pid()));
  EXPECT_TRUE(session.mutex_held("Local\\OrvaneDesktopApp_SingleInstance_Mutex"));

  Program second(env(), out("second.txt"));
  EXPECT_EQ(second.wait_for_exit(), 0);
  EXPECT_THAT(second.out(), HasSubstr("Another instance of Orvane is already running."));
  EXPECT_TRUE(first.running()) << "the first instance is unaffected";

  // The first ends abnormally: the system frees its mutex and a new start succeeds.
  ::kill(first.pid(), SIGKILL);
  EXPECT_EQ(first.wait_for_exit(), 128 + SIGKILL);
  Program third(env(), out("third.txt"));
  ASSERT_TRUE(tray_shown_by(third.pid()));
  session.click_menu_item("Quit");
  EXPECT_EQ(third.wait_for_exit(), 0);
  EXPECT_FALSE(session.tray()->visible);
}

TEST_F(ProgramEntryTest, ValidStoredTokensShowTrackingWhenTheIconFirstShows) {
  const Json tokens = platform.issue_tokens();
  const double now = std::chrono::duration<double>(system_clock().now().time_since_epoch()).count();
  Json record = {{"access_token", tokens["access_token"]},
                 {"refresh_token", tokens["refresh_token"]},
                 {"expires_at", now + 3600},
                 {"refresh_expires_at", now + 20 * 86400},
                 {"domain", ""},
                 {"user_name", ""},
                 {"saved_at", now},
                 {"api_endpoint", platform.base_url()},
                 {"orgkey", "standin-org"}};
  standin::StandinCredentialVault(session.dir())
      .write(KEYRING_SERVICE, KEYRING_CREDENTIAL_KEY, to_json_text(record));

  Program p(env(), out("out.txt"));
  ASSERT_TRUE(tray_shown_by(p.pid()));
  // tray.json is written before its history line is appended.
  std::vector<StandinSession::TrayState> history;
  auto shown = history.end();
  wait_until([&] {
    history = session.tray_history();
    shown = std::find_if(history.begin(), history.end(),
                         [](const auto& s) { return s.event == "shown"; });
    return shown != history.end();
  });
  ASSERT_NE(shown, history.end());
  EXPECT_EQ(shown->title, "Orvane — Tracking");
  EXPECT_TRUE(session.urls_opened().empty());

  session.click_menu_item("Quit");
  EXPECT_EQ(p.wait_for_exit(), 0);
  EXPECT_EQ(session.tray()->title, "Orvane — Tracking");
  EXPECT_FALSE(session.tray()->visible);
}

}  // namespace
}  // namespace orvane
