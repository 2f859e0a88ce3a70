// The single-instance guard over the stand-in session's named mutexes, and over a computer that has
// none.

#include "mutex.h"

#include <gtest/gtest.h>

#include "platform/posix/not_windows.h"
#include "platform/standin/session_mutex_standin.h"
#include "support/recording_logger.h"
#include "support/standin_session.h"

namespace orvane {
namespace {

using test::RecordingLogger;
using test::StandinSession;

const std::string kName = SINGLE_INSTANCE_MUTEX_NAME;

TEST(MutexManager, TheFirstAcquireHoldsTheMutexAndASecondIsRefused) {
  StandinSession session;
  RecordingLogger log;
  standin::StandinSessionMutex port(session.dir());
  MutexManager first(port, log);
  ASSERT_TRUE(first.acquire_mutex());
  EXPECT_TRUE(first.held());
  EXPECT_TRUE(session.mutex_held(kName));
  EXPECT_TRUE(log.has(LogLevel::info, "Successfully acquired mutex " + kName));

  // A second instance asks the same session: refused, as Windows answers ERROR_ALREADY_EXISTS.
  MutexManager second(port, log);
  EXPECT_FALSE(second.acquire_mutex());
  EXPECT_FALSE(second.held());
  EXPECT_TRUE(
      log.has(LogLevel::info, "Mutex " + kName + " already exists - another instance is running"));
}

TEST(MutexManager, EachLogonHasItsOwnMutex) {
  StandinSession local, remote;
  RecordingLogger log;
  standin::StandinSessionMutex local_port(local.dir()), remote_port(remote.dir());
  MutexManager a(local_port, log), b(remote_port, log);
  EXPECT_TRUE(a.acquire_mutex());
  EXPECT_TRUE(b.acquire_mutex());
}

TEST(MutexManager, AMutexThatCannotBeMadeLetsTheProgramStart) {
  RecordingLogger log;
  auto port = posix::make_no_session_mutex();
  MutexManager manager(*port, log);
  EXPECT_TRUE(manager.acquire_mutex());
  EXPECT_FALSE(manager.held());
  EXPECT_TRUE(
      log.has(LogLevel::error, "Error creating mutex: named mutexes need a Windows session"));
}

}  // namespace
}  // namespace orvane
