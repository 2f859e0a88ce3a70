#include "app/com_handlers/excel_com_handler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/entry.h"
#include "support/recording_logger.h"
#include "support/standin_com.h"

namespace orvane {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kExcel = "Excel.Application";

Json sheet(const std::string& name, const Json& cells, int visible = -1) {
  return Json{{"name", name}, {"visible", visible}, {"cells", cells}};
}

Json grid(int rows, int cols) {
  Json cells = Json::array();
  for (int r = 0; r < rows; ++r) {
    Json row = Json::array();
    for (int c = 0; c < cols; ++c)
      row.push_back(r == 0 ? Json("H" + std::to_string(c + 1)) : Json(r * 100 + c));
    cells.push_back(row);
  }
  return cells;
}

class ExcelReaderTest : public ::testing::Test {
 protected:
  void set_workbook(const Json& sheets, const Json& extra = Json::object()) {
    Json wb = {
        {"id", "q1"},
        {"full_name", "C:\\Data\\q1.xlsx"},
        {"properties", {{"Title", ""}, {"Creation Date", {{"$datetime", "2024-05-01T08:30:00Z"}}}}},
        {"sheets", sheets}};
    wb.update(extra);
    session.set_app(kExcel, {{"instances", Json::array({{{"id", "x"}, {"workbooks", {wb}}}})}});
  }
  std::optional<ExcelProps> read() {
    ComApartment apartment(session.runtime());
    ExcelComHandler reader(session.runtime(), log);
    std::optional<Json> json = reader.get_content();
    if (!json) return std::nullopt;
    return ExcelProps::from_json(*json);
  }
  Json preview() { return Json::parse(read().value().content); }
  std::vector<std::string> errors() const { return log.lines_at(LogLevel::error); }

  test::StandinComSession session;
  test::RecordingLogger log{"com_handler"};
};

TEST_F(ExcelReaderTest, AVisibleSheetBecomesIndentedJsonRows) {
  set_workbook(Json::array({sheet("Data", Json::parse(R"([["Name", "Amount"],
      ["Caf\u00e9", 12.0], ["Bob", 7.5]])"))}));
  ExcelProps props = read().value();
  EXPECT_EQ(props.doc_path, "C:\\Data\\q1.xlsx");
  EXPECT_EQ(props.title, "q1");
  EXPECT_EQ(props.creation_date, "2024-05-01T08:30:00+00:00");
  EXPECT_EQ(props.content,
            "{\n    \"Data\": [\n        {\n            \"Name\": \"Caf\\u00e9\",\n"
            "            \"Amount\": \"12.0\"\n        },\n        {\n"
            "            \"Name\": \"Bob\",\n            \"Amount\": \"7.5\"\n        }\n    ]\n}");
  EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(ExcelReaderTest, CellValuesAreWrittenInTheirPlainForm) {
  set_workbook(Json::array({sheet("S", Json::parse(R"([["a", "b", "c", "d", "e", "f"],
      [null, 3, true, {"$datetime": "2024-05-01T08:30:00"}, {"$currency": "12.5"},
       {"$error": -2146826246}]])"))}));
  EXPECT_EQ(preview()["S"][0], Json::parse(R"({"a": "None", "b": "3", "c": "True",
      "d": "2024-05-01 08:30:00", "e": "12.5", "f": "-2146826246"})"));
}

TEST_F(ExcelReaderTest, OnlyVisibleSheetsWithADataRowTakePart) {
  set_workbook(Json::array({sheet("Hidden", grid(3, 2), 0), sheet("VeryHidden", grid(3, 2), 2),
                            sheet("HeaderOnly", grid(1, 3)), sheet("Empty", Json::array()),
                            sheet("Big", grid(500, 30))}));
  Json p = preview();
  ASSERT_EQ(p.size(), 1u) << p.dump();
  ASSERT_EQ(p["Big"].size(), 9u);
  for (const Json& row : p["Big"]) EXPECT_EQ(row.size(), 10u);
  EXPECT_EQ(p["Big"][8]["H10"], "909");

  set_workbook(Json::array({sheet("Hidden", grid(3, 2), 0)}));
  EXPECT_EQ(read().value().content, "{}");
}

TEST_F(ExcelReaderTest, RepeatedHeadersKeepTheFirstPlaceAndTheLastValue) {
  set_workbook(Json::array({sheet("S", Json::parse(R"([[null, "x", null], [1.0, 2.0, 3.0]])"))}));
  EXPECT_EQ(to_json_text(preview()["S"][0]), R"({"None": "3.0", "x": "2.0"})");
}

TEST_F(ExcelReaderTest, FailedCellsAndSheetsAreLeftOutAndLogged) {
  Json broken_cell = {{"value", 5}, {"faults", {{"Value", {{"fail", "cell gone"}}}}}};
  Json cells = grid(3, 2);
  cells[1][1] = broken_cell;
  Json failing = sheet("Broken", grid(3, 2));
  failing["faults"] = {{"Worksheet.UsedRange", {{"fail", "sheet gone"}}}};
  set_workbook(Json::array({sheet("S", cells), failing, sheet("T", grid(2, 1))}));
  Json p = preview();
  EXPECT_EQ(to_json_text(p["S"]), R"([{"H1": "100"}, {"H1": "200", "H2": "201"}])");
  EXPECT_FALSE(p.contains("Broken"));
  EXPECT_EQ(p["T"].size(), 1u);
  EXPECT_THAT(errors(),
              ElementsAre("Failed to get content from 1 out of 6 cells in Excel workbook",
                          "Error getting content from Excel workbook: sheet gone",
                          "Failed to get content from 1 out of 2 cells in Excel workbook"));
}

TEST_F(ExcelReaderTest, UnreadablePropertiesAndSheetsLeaveTheirFieldsEmpty) {
  set_workbook(Json::array(), {{"faults",
                                {{"BuiltinDocumentProperties", {{"fail", "no props"}}},
                                 {"WorkSheets", {{"fail", "no sheets"}}}}}});
  ExcelProps props = read().value();
  EXPECT_EQ(props.doc_path, "C:\\Data\\q1.xlsx");
  EXPECT_EQ(props.title, "");
  EXPECT_EQ(props.content, "");
  EXPECT_THAT(errors(), ElementsAre("Error getting props from Excel workbook: no props",
                                    "Error getting content from Excel workbook: no sheets"));
}

TEST_F(ExcelReaderTest, AWorkbookInProtectedViewIsReadThroughItsWindow) {
  set_workbook(Json::array({sheet("S", grid(2, 1))}), {{"protected_view", true}});
  session.update_app(kExcel,
                     [](Json& s) { s["instances"][0]["active_protected_view_window"] = "q1"; });
  EXPECT_EQ(read().value().doc_path, "C:\\Data\\q1.xlsx");

  session.update_app(kExcel,
                     [](Json& s) { s["instances"][0].erase("active_protected_view_window"); });
  EXPECT_EQ(read(), std::nullopt);
  session.update_app(kExcel, [](Json& s) {
    s["faults"] = {{"ActiveProtectedViewWindow", {{"fail", "pv broken"}}}};
  });
  EXPECT_EQ(read(), std::nullopt);
  EXPECT_EQ(errors().back(),
            "Error reading content from Excel.Application: Error getting active "
            "Excel workbook: no active workbook detected; pv broken");
}

}  // namespace
}  // namespace orvane
