// PowerPoint end to end: the PowerPoint tracker in this process samples the stand-in PowerPoint
// through the real content worker, and its entry reaches the stand-in platform as the exact event
// body. A member that hangs past the worker's time-out ends that request; the next sample is
// served by a fresh worker.
#include <gtest/gtest.h>

#include "app/com_worker.h"
#include "app/trackers/powerpoint_tracker.h"
#include "e2e/office_e2e.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

class OfficePowerpointEndToEnd : public test::OfficeEndToEnd {
 protected:
  void SetUp() override {
    Json deck = {
        {"id", "deck"},
        {"full_name", "C:\\Slides\\Review.pptx"},
        {"properties",
         {{"Title", "Q1 review"}, {"Creation Date", {{"$datetime", "2024-05-01T08:30:00Z"}}}}},
        {"slides", Json::array({{{"shapes", {"Caf\u00e9 numbers", {{"has_text_frame", false}}}}},
                                {{"shapes", Json::array()}}})}};
    com.set_app("PowerPoint.Application",
                {{"instances", Json::array({{{"id", "p"}, {"presentations", {deck}}}})}});
  }
};

TEST_F(OfficePowerpointEndToEnd, TheEntryReachesThePlatformAsTheExactEventBody) {
  ComManager broker(log, owner, broker_options(30s));
  test::SteppingBroker stepping(broker, clock);
  PowerpointTracker tracker({"POWERPNT.EXE", 4244, AppName::POWERPOINT}, services(stepping));
  stepping.tracker = &tracker;
  run(tracker);
  broker.shutdown();

  const Json stored = platform.events();
  ASSERT_EQ(stored.size(), 1u) << stored.dump();
  const Json& event = stored[0]["event"];
  const std::string content = R"(["Slide 1:\nCaf\u00e9 numbers\n", "Slide 2:\n"])";
  const Json fields = {
      {"doc_path", "C:\\Slides\\Review.pptx"},
      {"content", content},
      {"title", "Q1 review"},
      {"creation_date", ""},
      {"slide_count", 2},
      {"schema_version", "1.0"},
      {"entry_id", "c:\\slides\\review.pptx"},
      {"process_name", "POWERPNT.EXE"},
      {"date", local_date(test::FakeClock::kDefaultStart)},
      {"start_time", "2026-03-02T09:15:00Z"},
      {"captured_at", "2026-03-02T09:15:15Z"},
      {"duration", 0.1},
      {"second_duration", 15},
  };
  EXPECT_EQ(event, expected_event(AppName::POWERPOINT, fields, event)) << event.dump(2);
  EXPECT_EQ(event["content"], content);
  EXPECT_EQ(event["slideCount"], 2);
  EXPECT_EQ(event["eventSourceKind"], "POWERPNT.EXE");
}

TEST_F(OfficePowerpointEndToEnd, AHangPastTheTimeOutEndsThatRequestAndAFreshWorkerServesTheNext) {
  com.update_app("PowerPoint.Application", [](Json& s) {
    s["instances"][0]["faults"] = {{"Slides.Count", {{"hang_ms", 4000}}}};
  });
  ComManager broker(log, owner, broker_options(1500ms));
  PowerpointTracker tracker({"POWERPNT.EXE", 4244, AppName::POWERPOINT}, services(broker));

  PowerpointEntry hung = tracker.create_entry("2026-03-02T09:15:00Z");
  EXPECT_EQ(hung.entry_id, "");
  EXPECT_EQ(log.count("Failed to get content from POWERPNT.EXE: Unable to access Microsoft Office "
                      "application. Please ensure the application is running and not busy."),
            1u);
  const int replaced = broker.p() ? broker.p()->pid() : -1;

  com.update_app("PowerPoint.Application", [](Json& s) { s["instances"][0].erase("faults"); });
  PowerpointEntry next = tracker.create_entry("2026-03-02T09:15:15Z");
  EXPECT_EQ(next.entry_id, "c:\\slides\\review.pptx");
  EXPECT_EQ(next.slide_count, 2);
  ASSERT_TRUE(broker.p());
  EXPECT_EQ(broker.p()->pid(), replaced);  // the worker started by the restart
  EXPECT_EQ(log.count("COM worker process restarting"), 1u);
  broker.shutdown();
}

}  // namespace
}  // namespace orvane

int main(int argc, char** argv) {
  orvane::run_worker_if_requested(argc, argv, orvane::default_handler_table);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
