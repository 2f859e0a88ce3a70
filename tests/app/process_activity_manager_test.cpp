// The process-wide activity manager is built over the process's own services: its creation tells
// the content broker the user and starts the worker, and the trackers it makes read content
// through that broker and publish through the activity-event publisher. This test program is its
// own content worker, since the broker starts the running program as the worker.
#include <gtest/gtest.h>

#include <string>

#include "app/activity_manager.h"
#include "app/com_manager.h"
#include "app/com_worker.h"
#include "app/trackers/base_tracker.h"
#include "app/trackers/event_publisher.h"
#include "app/trackers/generic_tracker.h"
#include "platform/backends.h"
#include "platform/platform.h"
#include "support/run_in_child.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

TEST(ProcessActivityManager, CreationStartsTheWorkerAndInstallsTheProcessServices) {
  test::TempDir dir("process-manager");
  std::map<std::string, std::string> env = {
      {"VANTREL_CLIENT_ID", "client"},         {"VANTREL_CLIENT_SECRET", "secret"},
      {"VANTREL_AUTH_URL", "http://a/"},       {"VANTREL_TOKEN_URL", "http://t/"},
      {"ORVANE_DESKTOP", dir.path().string()}, {"APPDATA", dir.path().string()}};
  test::ChildResult child = test::run_in_child(env, dir.path(), [] {
    std::string out = com_manager().p() ? "worker before\n" : "no worker before\n";
    activity_manager();
    auto worker = com_manager().p();
    out += worker && worker->is_alive() ? "worker alive\n" : "no worker\n";
    const auto tracker = activity_manager().add_tracker({"notepad.exe", 77});
    out += tracker && tracker->broker() == &com_manager() ? "broker given\n" : "no broker\n";
    out += tracker && &tracker->publisher() == &activity_event_publisher() ? "publisher given\n"
                                                                           : "no publisher\n";
    // Nothing is installed behind a tracker's back: one built on its own has neither.
    TrackerServices own_services;
    own_services.logger = &logger();
    GenericWindowTracker own({"notepad.exe", 78}, own_services, platform::windows_port());
    out += own.broker() == nullptr && &own.publisher() == &default_publisher()
               ? "own tracker unassembled\n"
               : "own tracker reached the process's services\n";
    com_manager().shutdown();
    out += worker && !worker->is_alive() ? "worker stopped\n" : "worker still alive\n";
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
  });
  EXPECT_EQ(child.exit_status, 0) << child.out;
  EXPECT_NE(child.out.find("no worker before\nworker alive\nbroker given\npublisher given\nown "
                           "tracker unassembled\nworker stopped\n"),
            std::string::npos)
      << child.out;
}

}  // namespace
}  // namespace orvane

int main(int argc, char** argv) {
  orvane::platform::install_process_backends(orvane::platform::make_backends);
  orvane::run_worker_if_requested(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
