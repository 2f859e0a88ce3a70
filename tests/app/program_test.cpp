// The program's process-wide instances and its Quit path, each in a process of its own, since they
// are built once per process and Quit ends the process. This test program is its own content
// worker, since the broker starts the running program as the worker.
#include "app/program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "app/activity_manager.h"
#include "app/app.h"
#include "app/com_manager.h"
#include "app/com_worker.h"
#include "config.h"
#include "support/run_in_child.h"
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
  orvane::run_worker_if_requested(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
