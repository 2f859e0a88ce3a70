#include "app/com_handlers/excel_com_handler.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "app/com_handlers/office_document.h"
#include "app/entry.h"

namespace orvane {
namespace {

constexpr const char* kProperties = "BuiltinDocumentProperties";
constexpr std::int64_t kVisible = -1;  // xlSheetVisible

}  // namespace

ExcelComHandler::ExcelComHandler(AutomationRuntime& runtime, Logger& log)
    : BaseComHandler("Excel.Application",
                     {"xla", "xls", "xlt", "xlam", "xlsb", "xlsm", "xlsx", "xltm", "xltx"}, false,
                     runtime, log) {}

std::string ExcelComHandler::cell_text(const AutoValue& value) {
  switch (value.kind()) {
    case AutoValue::Kind::empty:
      return "None";
    case AutoValue::Kind::boolean:
      return value.as_bool() ? "True" : "False";
    case AutoValue::Kind::integer:
      return std::to_string(value.as_int());
    case AutoValue::Kind::real:
      return format_real(value.as_real());
    case AutoValue::Kind::currency:
      return value.as_currency().text();
    case AutoValue::Kind::decimal:
      return value.as_decimal().text();
    case AutoValue::Kind::text:
      return value.as_text();
    case AutoValue::Kind::date_time: {
      std::string text = value.as_date_time().iso_text();
      text[10] = ' ';
      return text;
    }
    case AutoValue::Kind::error:
      return std::to_string(value.as_error_code());
    case AutoValue::Kind::object:
      break;
  }
  return value.describe();
}

AutoObject ExcelComHandler::_get_active_object() {
  std::string first_message;
  try {
    const AutoValue workbook = application_object.get("ActiveWorkbook");
    if (!workbook.is_object()) throw AutomationError("no active workbook detected");
    return workbook.as_object();
  } catch (const std::exception& e) {
    first_message = e.what();
  }
  try {
    const AutoValue window = application_object.get("ActiveProtectedViewWindow");
    if (!window.is_object()) return {};
    const AutoValue workbook = window.get("Workbook");
    return workbook.is_object() ? workbook.as_object() : AutoObject();
  } catch (const std::exception& e) {
    throw std::runtime_error("Error getting active Excel workbook: " + first_message + "; " +
                             e.what());
  }
}

void ExcelComHandler::read_sheet(const AutoValue& sheet, Json& preview, int& failed_cells) {
  if (sheet.get("Visible").as_int() != kVisible) return;
  const AutoValue used = sheet.get("UsedRange");
  const std::int64_t used_rows = used.get("Rows").get("Count").as_int();
  if (used.get("Count").as_int() == 0 || used_rows < 2) return;
  const std::int64_t rows = std::min(used_rows, EXCEL_PREVIEW_ROWS);
  const std::int64_t cols =
      std::min(used.get("Columns").get("Count").as_int(), EXCEL_PREVIEW_COLUMNS);

  const AutoValue header_range = sheet.call(
      "Range", {used.get("Cells", {AutoValue(1), AutoValue(1)}),
                used.get("Rows", {AutoValue(1)}).get("Cells", {AutoValue(1), AutoValue(cols)})});
  std::vector<std::string> headers;
  for (std::int64_t k = 1; k <= cols; ++k)
    headers.push_back(
        cell_text(header_range.get("Cells", {AutoValue(1), AutoValue(k)}).get("Value")));

  const AutoValue data =
      sheet.call("Range", {used.get("Cells", {AutoValue(2), AutoValue(1)}),
                           used.get("Cells", {AutoValue(rows), AutoValue(cols)})});
  Json row_objects = Json::array();
  for (std::int64_t r = 1; r <= rows - 1; ++r) {
    Json row = Json::object();
    for (std::int64_t c = 1; c <= cols; ++c) {
      try {
        // A repeated header keeps its first place and the value of its last column.
        row[headers[static_cast<std::size_t>(c - 1)]] =
            cell_text(data.get("Cells", {AutoValue(r), AutoValue(c)}).get("Value"));
      } catch (const std::exception&) {
        ++failed_cells;
      }
    }
    row_objects.push_back(std::move(row));
  }
  preview[sheet.get("Name").as_text()] = std::move(row_objects);
  if (failed_cells > 0)
    log().error("Failed to get content from %d out of %d cells in Excel workbook", failed_cells,
                rows * cols);
}

std::optional<Json> ExcelComHandler::_read_active_object(const AutoObject& workbook) {
  ExcelProps props;

  try {
    props.doc_path = workbook.get("FullName").as_text();
  } catch (const std::exception& e) {
    log().error("Error getting doc path from Excel workbook: %s", e.what());
  }

  // The creation date first: when it cannot be read, title stays empty.
  try {
    props.creation_date =
        creation_date_text(document_property(workbook, kProperties, "Creation Date"));
    props.title = text_property(document_property(workbook, kProperties, "Title"));
    if (props.title.empty()) props.title = name_without_extension(workbook.get("Name").as_text());
  } catch (const std::exception& e) {
    log().error("Error getting props from Excel workbook: %s", e.what());
  }

  try {
    Json preview = Json::object();
    int failed_cells = 0;  // over the whole workbook
    for (const AutoValue& sheet : workbook.get("WorkSheets").enumerate()) {
      try {
        read_sheet(sheet, preview, failed_cells);
      } catch (const std::exception& e) {
        log().error("Error getting content from Excel workbook: %s", e.what());
      }
    }
    props.content = to_json_text(preview, 4);
  } catch (const std::exception& e) {
    log().error("Error getting content from Excel workbook: %s", e.what());
  }

  return props.to_json();
}

}  // namespace orvane
