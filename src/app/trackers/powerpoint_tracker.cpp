#include "app/trackers/powerpoint_tracker.h"

#include "app/trackers/document_change.h"
#include "utils/exception_text.h"
#include "utils/text_folding.h"

namespace orvane {

PowerpointTracker::PowerpointTracker(const TrackerProps& props, TrackerServices services)
    : BaseWindowTracker(props, services) {}

PowerpointEntry PowerpointTracker::create_entry(const std::string& start_time) {
  try {
    const PowerpointProps props = get_doc_content<PowerpointProps>();
    PowerpointEntry entry(props, clock());
    entry.entry_id = to_lower_utf8(props.doc_path);
    entry.creation_date.clear();  // not carried into the entry
    entry.process_name = process_name_;
    entry.start_time = start_time;
    return entry;
  } catch (...) {
    tracker_logger().error("Error creating PowerpointEntry: %s",
                           exception_text(std::current_exception()));
  }
  PowerpointEntry entry(clock());
  entry.process_name = process_name_;
  entry.start_time = start_time;
  return entry;
}

bool PowerpointTracker::significant_change(PowerpointEntry& curr_entry,
                                           PowerpointEntry& prev_entry) {
  try {
    tracker_logger().info("Checking for significant change between entries");
    return compare_document_paths(curr_entry, prev_entry) == DocumentChange::significant;
  } catch (...) {
    tracker_logger().error("Error in significant_change: %s",
                           exception_text(std::current_exception()));
  }
  return false;
}

}  // namespace orvane
