// Word end to end: the Word tracker in this process samples the stand-in Word through the real
// content worker, and its entry reaches the stand-in platform as the exact event body. A member
// that hangs past the worker's time-out ends that request; the next sample is served by a fresh
// worker.
#include <gtest/gtest.h>

#include "app/com_worker.h"
#include "app/trackers/word_tracker.h"
#include "e2e/office_e2e.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

class OfficeWordEndToEnd : public test::OfficeEndToEnd {
 protected:
  void SetUp() override {
    Json doc = {{"id", "memo"},
                {"full_name", "C:\\Docs\\Memo.docx"},
                {"text", "Caf\u00e9 budget\r"},
                {"properties",
                 {{"Title", "Budget"},
                  {"Creation Date", {{"$datetime", "2024-05-01T08:30:00"}}},
                  {"Number of Pages", 2}}},
                {"sections", Json::array({{{"headers", {"ACME"}}, {"footers", {"", "p"}}}})}};
    com.set_app("Word.Application",
                {{"instances", Json::array({{{"id", "w"}, {"documents", {doc}}}})}});
  }
};

TEST_F(OfficeWordEndToEnd, TheEntryReachesThePlatformAsTheExactEventBody) {
  ComManager broker(log, owner, broker_options(30s));
  test::SteppingBroker stepping(broker, clock);
  WordTracker tracker({"WINWORD.EXE", 4242, AppName::WORD}, services(stepping));
  stepping.tracker = &tracker;
  stepping.samples = 2;
  run(tracker);
  broker.shutdown();

  const Json stored = platform.events();
  ASSERT_EQ(stored.size(), 1u) << stored.dump();
  const Json& event = stored[0]["event"];
  const std::string date = local_date(test::FakeClock::kDefaultStart);
  const Json fields = {
      {"doc_path", "C:\\Docs\\Memo.docx"},
      {"content", "Cafe budget\r"},
      {"title", "Budget"},
      {"creation_date", "2024-05-01T08:30:00"},
      {"content_len", 12},
      {"page_count", 2},
      {"current_page", 1},
      {"headers", "ACME  "},
      {"footers", " p "},
      {"first_page", 1},
      {"last_page", 1},
      {"schema_version", "1.0"},
      {"entry_id", "c:\\docs\\memo.docx"},
      {"process_name", "WINWORD.EXE"},
      {"date", date},
      {"start_time", "2026-03-02T09:15:00Z"},
      {"captured_at", "2026-03-02T09:15:30Z"},
      {"duration", 0.1},
      {"second_duration", 30},
      {"original_len", 12},
      {"original_text", "Cafe budget\r"},
  };
  EXPECT_EQ(event, expected_event(AppName::WORD, fields, event)) << event.dump(2);
  EXPECT_EQ(event["contentLen"], 12);
  EXPECT_EQ(event["eventSourceKind"], "WINWORD.EXE");
  EXPECT_EQ(event["eventSourceContext"], "Memo.docx");
  EXPECT_EQ(event["rawPayload"]["headers"]["S"], "ACME  ");
}

TEST_F(OfficeWordEndToEnd, AHangPastTheTimeOutEndsThatRequestAndAFreshWorkerServesTheNext) {
  com.update_app("Word.Application", [](Json& s) {
    s["instances"][0]["faults"] = {{"Range.Text", {{"hang_ms", 4000}}}};
  });
  ComManager broker(log, owner, broker_options(1500ms));
  WordTracker tracker({"WINWORD.EXE", 4242, AppName::WORD}, services(broker));

  WordEntry hung = tracker.create_entry("2026-03-02T09:15:00Z");
  EXPECT_EQ(hung.entry_id, "");
  EXPECT_EQ(log.count("Failed to get content from WINWORD.EXE: Unable to access Microsoft Office "
                      "application. Please ensure the application is running and not busy."),
            1u);
  const int replaced = broker.p() ? broker.p()->pid() : -1;

  com.update_app("Word.Application", [](Json& s) { s["instances"][0].erase("faults"); });
  WordEntry next = tracker.create_entry("2026-03-02T09:15:15Z");
  EXPECT_EQ(next.entry_id, "c:\\docs\\memo.docx");
  EXPECT_EQ(next.content, "Cafe budget\r");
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
