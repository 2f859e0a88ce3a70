#include "app/trackers/excel_tracker.h"

#include "app/trackers/document_change.h"
#include "utils/exception_text.h"
#include "utils/text_folding.h"

namespace orvane {

ExcelTracker::ExcelTracker(const TrackerProps& props, TrackerServices services)
    : BaseWindowTracker(props, services) {}

ExcelEntry ExcelTracker::create_entry(const std::string& start_time) {
  try {
    const ExcelProps props = get_doc_content<ExcelProps>();
    ExcelEntry entry(props, clock());
    entry.entry_id = entry.is_saved() ? to_lower_utf8(props.doc_path) : props.creation_date;
    entry.process_name = process_name_;
    entry.start_time = start_time;
    return entry;
  } catch (...) {
    tracker_logger().error("Error creating ExcelEntry: %s",
                           exception_text(std::current_exception()));
  }
  ExcelEntry entry(clock());
  entry.process_name = process_name_;
  entry.start_time = start_time;
  return entry;
}

bool ExcelTracker::significant_change(ExcelEntry& curr_entry, ExcelEntry& prev_entry) {
  try {
    tracker_logger().info("Checking for significant change between entries");
    const DocumentChange change = compare_document_paths(curr_entry, prev_entry);
    if (change == DocumentChange::same_path)
      tracker_logger().info("No significant change: doc_paths are the same");
    return change == DocumentChange::significant;
  } catch (...) {
    tracker_logger().error("Error in significant_change: %s",
                           exception_text(std::current_exception()));
  }
  return false;
}

}  // namespace orvane
