// The program's process-wide instances and its Quit path, each in a process of its own, since they
// are built once per process and Quit ends the process. This test program is its own content
// worker, since the broker starts the running program as the worker, and the program whose Quit
// is watched from a loopback log intake.
#include "app/program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/activity_manager.h"
#include "app/app.h"
#include "app/com_manager.h"
#include "app/com_worker.h"
#include "config.h"
#include "platform/backends.h"
#include "platform/child_process.h"
#include "support/raw_http_server.h"
#include "support/remote_log_intake.h"
#include "support/run_in_child.h"
#include "support/scripted_http_server.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

std::map<std::string, std::string> configured(const test::TempDir& dir) {
  return {{"VANTREL_CLIENT_ID", "client"},         {"VANTREL_CLIENT_SECRET", "secret"},
          {"VANTREL_AUTH_URL", "http://a/"},       {"VANTREL_TOKEN_URL", "http://t/"},
          {"ORVANE_DESKTOP", dir.path().string()}, {"APPDATA", dir.path().string()}};
}

void report(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Started with this marker and an intake URL, this program logs five lines to that intake and
// quits (main, below).
constexpr const char* kLogThenQuit = "--log-then-quit";

[[noreturn]] void log_then_quit(const std::string& intake_url) {
  ConfiguredLogger& log = test::lasting_remote_logger("app", intake_url);
  for (int i = 1; i <= 5; ++i) log.info("line %d before Quit", i);
  quit_program();
}

// Quit after tracking was set up: the clean-up shuts the worker down (the console of a development
// run shows the manager's lines), and the process ends with status 0 at once, without returning to
// its caller.
TEST(Program, QuitRunsTheCleanUpAndEndsTheProcessWithStatusZero) {
  test::TempDir dir("program-quit");
  const test::ChildResult child = test::run_in_child(
      configured(dir), dir.path(),
      [] {
        tracking_lifecycle();
        const auto worker = com_manager().p();
        report(worker && worker->is_alive() ? "worker alive" : "no worker");
        quit_program();
        report("returned from quit");
      },
      60s);
  ASSERT_FALSE(child.timed_out) << child.out;
  EXPECT_EQ(child.exit_status, 0) << child.out;
  const auto alive = child.out.find("worker alive\n");
  const auto shut = child.out.find("COM manager shut down");
  const auto done = child.out.find("=== Cleanup function completed ===");
  EXPECT_NE(alive, std::string::npos) << child.out;
  EXPECT_NE(shut, std::string::npos) << child.out;
  EXPECT_NE(done, std::string::npos) << child.out;
  EXPECT_LT(alive, shut);
  EXPECT_EQ(child.out.find("returned from quit"), std::string::npos) << child.out;
}

// The last lines before Quit are often the ones worth reading: they reach the log service before
// the process ends. The intake takes a while over each answer, so a process that ended at once
// would be gone after the first post.
TEST(Program, QuitDeliversTheLinesLoggedJustBeforeIt) {
  test::ScriptedHttpServer intake;
  intake.set_fallback({.status = 202, .body = "{}", .delay = 50ms});
  const auto child = start_child_process(
      {this_program_path(), {kLogThenQuit, intake.base_url() + test::kLogIntakePath}, {}});
  ASSERT_TRUE(child->wait(60s));
  EXPECT_EQ(child->exit_code(), 0);
  EXPECT_EQ(
      test::posted_log_messages(intake),
      (std::vector<std::string>{"line 1 before Quit", "line 2 before Quit", "line 3 before Quit",
                                "line 4 before Quit", "line 5 before Quit"}));
}

// A log service that never answers holds Quit for a short while only: the process ends with
// status 0, its records still queued. Waiting for them, each post would wait out its own 10-second
// time-out, far past the limit here.
TEST(Program, QuitEndsAlthoughTheLogServiceNeverAnswers) {
  test::RawHttpServer intake({.stall = test::RawAnswer::Stall::before_status});
  const auto child = start_child_process(
      {this_program_path(), {kLogThenQuit, intake.url(test::kLogIntakePath)}, {}});
  const bool ended = child->wait(20s);
  if (!ended) child->kill();
  ASSERT_TRUE(ended) << "Quit waited for a log service that never answers";
  EXPECT_EQ(child->exit_code(), 0);
  EXPECT_EQ(intake.requests().size(), 1u) << "the first post went out and was never answered";
}

// Quit with nothing built builds nothing: no settings are needed, so an unconfigured process
// still ends with status 0 instead of the configuration banner.
TEST(Program, QuitBeforeTrackingBuildsNothing) {
  test::TempDir dir("program-quit-early");
  const test::ChildResult child =
      test::run_in_child({{"APPDATA", dir.path().string()}}, dir.path(), [] { quit_program(); });
  EXPECT_EQ(child.exit_status, 0) << child.out;
  EXPECT_EQ(child.out.find("VANTREL_CLIENT_ID"), std::string::npos) << child.out;
}

// The settings are built by the first component that needs them; invalid configuration ends the
// program there with status 1.
TEST(Program, TheBrokerNeedsTheSettingsAndInvalidConfigurationEndsTheProgram) {
  test::TempDir dir("program-settings");
  const test::ChildResult child =
      test::run_in_child({{"APPDATA", dir.path().string()}}, dir.path(), [] {
        shutdown_manager();  // needs no settings
        report("shutdown manager built");
        com_manager();
        report("broker built");
      });
  EXPECT_EQ(child.exit_status, 1) << child.out;
  EXPECT_NE(child.out.find("shutdown manager built\n"), std::string::npos) << child.out;
  EXPECT_EQ(child.out.find("broker built"), std::string::npos) << child.out;
}

}  // namespace
}  // namespace orvane

int main(int argc, char** argv) {
  orvane::platform::install_process_backends(orvane::platform::make_backends);
  orvane::run_worker_if_requested(argc, argv);
  if (argc == 3 && std::string_view(argv[1]) == orvane::kLogThenQuit)
    orvane::log_then_quit(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
