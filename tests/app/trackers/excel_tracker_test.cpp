#include "app/trackers/excel_tracker.h"

#include <gtest/gtest.h>

#include "support/fake_clock.h"
#include "support/recording_logger.h"

namespace orvane {
namespace {

class OneAnswerBroker final : public ContentBroker {
 public:
  explicit OneAnswerBroker(OutputQDict answer) : answer_(std::move(answer)) {}
  OutputQDict send_request(AppName, const std::string&, const Json&) override { return answer_; }

 private:
  OutputQDict answer_;
};

ExcelEntry entry_at(const std::string& path) {
  ExcelEntry e;
  e.doc_path = path;
  e.entry_id = path;
  e.content = "content of " + path;
  return e;
}

TEST(ExcelTrackerTest, ChangeRule) {
  struct Case {
    const char* prev;
    const char* curr;
    bool significant;
    const char* joined_path;  // both entries' path after a join
  };
  const Case cases[] = {
      {"C:\\Data\\q1.xlsx", "C:\\Data\\q1.xlsx", false, "C:\\Data\\q1.xlsx"},
      {"Book1", "C:\\Data\\q1.xlsx", false, "C:\\Data\\q1.xlsx"},
      {"Book1", "", false, "Book1"},
      {"", "Book2", false, "Book2"},
      {"", "C:\\Data\\q1.xlsx", false, "C:\\Data\\q1.xlsx"},
      {"C:\\Data\\q1.xlsx", "C:\\Data\\q2.xlsx", true, nullptr},
      {"Book1", "Book2", true, nullptr},
      {"C:\\Data\\q1.xlsx", "", true, nullptr},
  };
  test::RecordingLogger log;
  TrackerServices services;
  services.logger = &log;
  ExcelTracker tracker({"EXCEL.EXE", 5, AppName::EXCEL}, services);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.prev) + " -> " + c.curr);
    ExcelEntry prev = entry_at(c.prev);
    ExcelEntry curr = entry_at(c.curr);
    EXPECT_EQ(tracker.significant_change(curr, prev), c.significant);
    if (c.joined_path) {
      EXPECT_EQ(prev.doc_path, c.joined_path);
      EXPECT_EQ(curr.doc_path, c.joined_path);
      EXPECT_EQ(prev.entry_id, c.joined_path);
      EXPECT_EQ(curr.content, prev.content);
    }
  }
  EXPECT_EQ(log.count("Checking for significant change between entries"), 8u);
  EXPECT_EQ(log.count("No significant change: doc_paths are the same"), 1u);
}

TEST(ExcelTrackerTest, EntryIds) {
  test::RecordingLogger log;
  struct Case {
    const char* path;
    const char* creation_date;
    const char* id;
  };
  const Case cases[] = {
      {"C:\\Data\\Q1.XLSX", "2024-05-01T08:30:00", "c:\\data\\q1.xlsx"},
      {"Book1", "2024-05-01T08:30:00", "2024-05-01T08:30:00"},
      {"Book1", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ExcelProps props;
    props.doc_path = c.path;
    props.creation_date = c.creation_date;
    props.content = "{}";
    OneAnswerBroker broker(OutputQSuccess(to_json_text(props.to_json())));
    TrackerServices services;
    services.logger = &log;
    services.broker = &broker;
    ExcelTracker tracker({"EXCEL.EXE", 5, AppName::EXCEL}, services);
    ExcelEntry e = tracker.create_entry("2026-03-02T09:15:00Z");
    EXPECT_EQ(e.entry_id, c.id);
    EXPECT_EQ(e.content, "{}");
    EXPECT_EQ(e.process_name, "EXCEL.EXE");
    EXPECT_EQ(e.start_time, "2026-03-02T09:15:00Z");
  }
}

}  // namespace
}  // namespace orvane
