// Word end to end: the Word tracker in this process samples the stand-in Word through the real
// content worker, and its entry reaches the stand-in platform as the exact event body. A member
// that hangs past the worker's time-out ends that request; the next sample is served by a fresh
// worker.
#include <gtest/gtest.h>

#include "app/trackers/word_tracker.h"
#include "e2e/office_e2e.h"

namespace orvane {
namespace {

const TrackerProps kWinword{"WINWORD.EXE", 4242, AppName::WORD};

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
  const Json stored = events_of_a_run<WordTracker>(kWinword, 2);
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
  const WordEntry next =
      entry_after_a_hang<WordTracker>(kWinword, "Word.Application", "Range.Text");
  EXPECT_EQ(next.entry_id, "c:\\docs\\memo.docx");
  EXPECT_EQ(next.content, "Cafe budget\r");
}

}  // namespace
}  // namespace orvane
