#include "app/trackers/word_tracker.h"

#include "app/trackers/document_change.h"
#include "utils/exception_text.h"
#include "utils/text_folding.h"

namespace orvane {

WordTracker::WordTracker(const TrackerProps& props, TrackerServices services)
    : BaseWindowTracker(props, services) {}

WordEntry WordTracker::create_entry(const std::string& start_time) {
  try {
    const WordProps props = get_doc_content<WordProps>();
    if (!first_page || props.current_page < *first_page) first_page = props.current_page;
    if (props.current_page > last_page) last_page = props.current_page;

    WordEntry entry(props, clock());
    if (entry.is_saved())
      entry.entry_id = to_lower_utf8(props.doc_path);
    else
      entry.entry_id = props.creation_date.empty() ? props.title : props.creation_date;
    entry.process_name = process_name_;
    entry.start_time = start_time;
    entry.first_page = *first_page;
    entry.last_page = last_page;
    entry.original_len = props.content_len;
    entry.original_text = props.content;
    return entry;
  } catch (...) {
    tracker_logger().error("Error creating Word entry: %s",
                           exception_text(std::current_exception()));
  }
  WordEntry entry(clock());
  entry.entry_id.clear();
  entry.process_name = process_name_;
  entry.start_time = start_time;
  return entry;
}

bool WordTracker::significant_change(WordEntry& curr_entry, WordEntry& prev_entry) {
  try {
    const DocumentChange change = compare_document_paths(curr_entry, prev_entry);
    if (change == DocumentChange::significant) return true;
    if (change == DocumentChange::previous_took_current)
      tracker_logger().info("prev_entry path is empty, setting prev_entry to curr_entry");
    // Within one entry, original_* keep the first sample that had content.
    if (prev_entry.original_len > 0) {
      curr_entry.original_len = prev_entry.original_len;
      curr_entry.original_text = prev_entry.original_text;
    }
    return false;
  } catch (...) {
    tracker_logger().error("Error determining significant change: %s",
                           exception_text(std::current_exception()));
  }
  return false;
}

}  // namespace orvane
