#pragma once

// The Excel reader of the content worker: the active workbook (or the one shown in Protected View)
// as an ExcelProps record whose content previews the visible sheets.

#include <optional>
#include <string>

#include "app/com_handlers/base_com_handler.h"

namespace orvane {

// Rows (the header row included) and columns read from each visible sheet.
inline constexpr std::int64_t EXCEL_PREVIEW_ROWS = 10;
inline constexpr std::int64_t EXCEL_PREVIEW_COLUMNS = 10;

class ExcelComHandler final : public BaseComHandler {
 public:
  ExcelComHandler(AutomationRuntime& runtime, Logger& log);

  // A cell's value in its plain text form: "None" for an empty cell, reals as "12.0", a date-time
  // as "2024-05-01 08:30:00" (with its UTC offset when it has one), True/False, an error value as
  // its code.
  static std::string cell_text(const AutoValue& value);

 protected:
  AutoObject _get_active_object() override;
  std::optional<Json> _read_active_object(const AutoObject& workbook) override;

 private:
  // The preview rows of one visible sheet with data, stored under its name; counts failed cells.
  void read_sheet(const AutoValue& sheet, Json& preview, int& failed_cells);
};

}  // namespace orvane
