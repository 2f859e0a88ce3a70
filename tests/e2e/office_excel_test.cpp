// Excel end to end: the Excel tracker in this process samples the stand-in Excel through the real
// content worker, and its entry reaches the stand-in platform as the exact event body.
#include <gtest/gtest.h>

#include "app/trackers/excel_tracker.h"
#include "e2e/office_e2e.h"

namespace orvane {
namespace {

using OfficeExcelEndToEnd = test::OfficeEndToEnd;

TEST_F(OfficeExcelEndToEnd, TheEntryReachesThePlatformAsTheExactEventBody) {
  Json workbook = {
      {"id", "q1"},
      {"full_name", "C:\\Data\\Q1.xlsx"},
      {"properties", {{"Title", "Quarter"}}},
      {"sheets", Json::array({{{"name", "Data"}, {"cells", Json::parse(R"([["Name", "Amount"],
                                                ["Ann", 12.0]])")}}})}};
  com.set_app("Excel.Application",
              {{"instances", Json::array({{{"id", "x"}, {"workbooks", {workbook}}}})}});
  const Json stored = events_of_a_run<ExcelTracker>({"EXCEL.EXE", 4243, AppName::EXCEL});
  ASSERT_EQ(stored.size(), 1u) << stored.dump();
  const Json& event = stored[0]["event"];
  const std::string content =
      "{\n    \"Data\": [\n        {\n            \"Name\": \"Ann\",\n"
      "            \"Amount\": \"12.0\"\n        }\n    ]\n}";
  const Json fields = {
      {"doc_path", "C:\\Data\\Q1.xlsx"},
      {"content", content},
      {"title", "Quarter"},
      {"creation_date", ""},
      {"schema_version", "1.0"},
      {"entry_id", "c:\\data\\q1.xlsx"},
      {"process_name", "EXCEL.EXE"},
      {"date", local_date(test::FakeClock::kDefaultStart)},
      {"start_time", "2026-03-02T09:15:00Z"},
      {"captured_at", "2026-03-02T09:15:15Z"},
      {"duration", 0.1},
      {"second_duration", 15},
  };
  EXPECT_EQ(event, expected_event(AppName::EXCEL, fields, event)) << event.dump(2);
  EXPECT_EQ(event["content"], content);
  EXPECT_EQ(event["eventSourceKind"], "EXCEL.EXE");
}

}  // namespace
}  // namespace orvane
