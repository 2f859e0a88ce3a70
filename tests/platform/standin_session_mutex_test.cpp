// Named mutexes of a stand-in session, between real processes: the first holds it for its whole
// life, a second in the same session finds it taken, and a holder killed with SIGKILL frees it.
#include "platform/standin/session_mutex_standin.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "support/run_in_child.h"
#include "support/standin_session.h"
#include "support/wait_until.h"

namespace orvane {
namespace {

using platform::MutexOutcome;

constexpr const char* NAME = "Local\\OrvaneDesktopApp_SingleInstance_Mutex";

char outcome_letter(MutexOutcome o) {
  switch (o) {
    case MutexOutcome::acquired:
      return 'A';
    case MutexOutcome::already_existed:
      return 'E';
    case MutexOutcome::failed:
      return 'F';
  }
  return '?';
}

// A process that acquires the mutex, reports how that went, and then lives until it is killed.
struct Holder {
  pid_t pid = -1;
  char outcome = '?';

  Holder(const std::filesystem::path& session, const std::string& name) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      standin::StandinSessionMutex mutex(session);
      const char c = outcome_letter(mutex.acquire(name).outcome);
      [[maybe_unused]] auto n = ::write(fds[1], &c, 1);
      for (;;) ::pause();
    }
    ::close(fds[1]);
    if (::read(fds[0], &outcome, 1) != 1) outcome = '!';
    ::close(fds[0]);
  }
  void kill_hard() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
  ~Holder() { kill_hard(); }
};

// Acquires in a short-lived process of its own and answers the outcome.
char acquire_in_other_process(const std::filesystem::path& session, const std::string& name) {
  auto r = test::run_in_child(
      {}, session,
      [&] {
        standin::StandinSessionMutex mutex(session);
        std::putchar(outcome_letter(mutex.acquire(name).outcome));
        std::fflush(stdout);
      },
      std::chrono::seconds(30));
  return r.out.size() == 1 ? r.out[0] : '?';
}

TEST(StandinSessionMutex, TheFirstProcessHoldsItUntilItIsKilled) {
  test::StandinSession session;
  EXPECT_FALSE(session.mutex_held(NAME));

  Holder first(session.dir(), NAME);
  ASSERT_EQ(first.outcome, 'A');
  EXPECT_TRUE(session.mutex_held(NAME));
  EXPECT_EQ(acquire_in_other_process(session.dir(), NAME), 'E');
  EXPECT_EQ(acquire_in_other_process(session.dir(), NAME), 'E') << "a refused start took it";

  first.kill_hard();
  EXPECT_FALSE(session.mutex_held(NAME));
  Holder next(session.dir(), NAME);
  EXPECT_EQ(next.outcome, 'A');
  EXPECT_TRUE(session.mutex_held(NAME));
}

TEST(StandinSessionMutex, OtherNamesAndOtherSessionsAreIndependent) {
  test::StandinSession session, other_logon;
  Holder first(session.dir(), NAME);
  ASSERT_EQ(first.outcome, 'A');
  EXPECT_EQ(acquire_in_other_process(other_logon.dir(), NAME), 'A');
  // Names that differ only where a file name could not hold them still differ.
  EXPECT_EQ(acquire_in_other_process(session.dir(), "Local/OrvaneDesktopApp_SingleInstance_Mutex"),
            'A');
  EXPECT_EQ(
      acquire_in_other_process(session.dir(), "Local%5COrvaneDesktopApp_SingleInstance_Mutex"),
      'A');
}

TEST(StandinSessionMutex, ASecondAcquireInTheSameProcessFindsItTaken) {
  test::StandinSession session;
  standin::StandinSessionMutex mutex(session.dir());
  EXPECT_EQ(mutex.acquire("Local\\Same").outcome, MutexOutcome::acquired);
  EXPECT_EQ(mutex.acquire("Local\\Same").outcome, MutexOutcome::already_existed);
  EXPECT_EQ(standin::StandinSessionMutex(session.dir()).acquire("Local\\Same").outcome,
            MutexOutcome::already_existed);
}

TEST(StandinSessionMutex, AMutexThatCannotBeCreatedFailsWithTheReason) {
  test::StandinSession session;
  // Something else of that name is in the way, as a mutex of another user would be on Windows.
  std::filesystem::create_directories(session.dir() / standin::MUTEX_DIR /
                                      standin::mutex_file_name(NAME) / "x");
  auto result = standin::StandinSessionMutex(session.dir()).acquire(NAME);
  EXPECT_EQ(result.outcome, MutexOutcome::failed);
  EXPECT_NE(result.error.find(standin::mutex_file_name(NAME)), std::string::npos) << result.error;
}

TEST(StandinSessionMutex, FileNamesKeepPlainCharactersAndEscapeTheRest) {
  EXPECT_EQ(standin::mutex_file_name(NAME), "Local%5COrvaneDesktopApp_SingleInstance_Mutex.lock");
  EXPECT_EQ(standin::mutex_file_name("a/b..c%"), "a%2Fb..c%25.lock");
}

}  // namespace
}  // namespace orvane
