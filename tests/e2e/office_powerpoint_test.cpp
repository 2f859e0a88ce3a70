// PowerPoint end to end: the PowerPoint tracker in this process samples the stand-in PowerPoint
// through the real content worker, and its entry reaches the stand-in platform as the exact event
// body. A member that hangs past the worker's time-out ends that request; the next sample is
// served by a fresh worker.
#include <gtest/gtest.h>

#include "app/trackers/powerpoint_tracker.h"
#include "e2e/office_e2e.h"

namespace orvane {
namespace {

const TrackerProps kPowerpnt{"POWERPNT.EXE", 4244, AppName::POWERPOINT};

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
  const Json stored = events_of_a_run<PowerpointTracker>(kPowerpnt);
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
  const PowerpointEntry next =
      entry_after_a_hang<PowerpointTracker>(kPowerpnt, "PowerPoint.Application", "Slides.Count");
  EXPECT_EQ(next.entry_id, "c:\\slides\\review.pptx");
  EXPECT_EQ(next.slide_count, 2);
}

}  // namespace
}  // namespace orvane
