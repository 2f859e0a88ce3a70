#include "app/trackers/excel_tracker.h"

#include <gtest/gtest.h>

#include "support/document_change_cases.h"
#include "support/fake_clock.h"
#include "support/recording_logger.h"
#include "support/scripted_broker.h"

namespace orvane {
namespace {

TEST(ExcelTrackerTest, ChangeRule) {
  const std::vector<test::DocumentChangeCase> cases = test::shared_document_change_cases(
      "C:\\Data\\q1.xlsx", "C:\\Data\\q2.xlsx", "Book1", "Book2");
  test::RecordingLogger log;
  TrackerServices services;
  services.logger = &log;
  ExcelTracker tracker({"EXCEL.EXE", 5, AppName::EXCEL}, services);
  test::expect_document_change_rule(tracker, cases);
  EXPECT_EQ(log.count("Checking for significant change between entries"), cases.size());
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
    test::ScriptedBroker broker;
    broker.answer(props);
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
