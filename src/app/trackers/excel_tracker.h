#pragma once

// Time in Excel workbooks: each sample reads the active workbook through the content worker. An
// entry lasts as long as the user stays in the same workbook.

#include <string>

#include "app/entry.h"
#include "app/trackers/base_tracker.h"

namespace orvane {

class ExcelTracker final : public BaseWindowTracker<ExcelEntry> {
 public:
  explicit ExcelTracker(const TrackerProps& props, TrackerServices services = {});

  // A failed read gives an entry with an empty entry_id (never published).
  ExcelEntry create_entry(const std::string& start_time) override;
  // The shared document rule with the "Book" prefix.
  bool significant_change(ExcelEntry& curr_entry, ExcelEntry& prev_entry) override;
};

}  // namespace orvane
