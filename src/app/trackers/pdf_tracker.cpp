#include "app/trackers/pdf_tracker.h"

#include "utils/exception_text.h"
#include "utils/text_folding.h"

namespace orvane {
namespace {

// Saved in the sense of the PDF entries' is_saved.
bool saved(const std::string& path) {
  return !path.empty() && path.rfind("Document", 0) != 0;
}

}  // namespace

template <class Entry>
Entry PdfViewerTracker<Entry>::create_entry(const std::string& start_time) {
  try {
    PdfProps props = this->template get_doc_content<PdfProps>();
    const int current = props.current_page;
    first_page = first_page ? std::min(*first_page, current) : current;
    last_page = std::max(last_page.value_or(0), current);

    // Title and creation date stay out of the entry.
    Entry entry(this->clock());
    entry.doc_path = props.doc_path;
    entry.content = props.content;
    entry.images = props.images;
    entry.page_count = props.page_count;
    entry.metadata = props.metadata;
    entry.first_page = *first_page;
    entry.last_page = *last_page;
    entry.entry_id =
        props.doc_path.empty() ? id_without_path(props) : to_lower_utf8(props.doc_path);
    entry.process_name = this->process_name();
    entry.start_time = start_time;
    return entry;
  } catch (...) {
    this->tracker_logger().error("error in create_entry: %s",
                                 exception_text(std::current_exception()));
  }
  Entry entry(this->clock());
  entry.process_name = this->process_name();
  entry.start_time = start_time;
  return entry;
}

template <class Entry>
bool PdfViewerTracker<Entry>::significant_change(Entry& curr_entry, Entry& prev_entry) {
  try {
    const std::string previous = prev_entry.doc_path;
    const std::string current = curr_entry.doc_path;
    if (current == previous) return false;
    if ((!saved(previous) && (saved(current) || current.empty())) ||
        (!saved(current) && previous.empty())) {
      if (current.empty()) {
        // The read failed: the sample continues the document in progress.
        curr_entry.doc_path = previous;
        curr_entry.content = prev_entry.content;
        curr_entry.entry_id = previous;
      } else {
        prev_entry.doc_path = current;
        prev_entry.content = curr_entry.content;
        prev_entry.entry_id = current;
      }
      return false;
    }
    return true;
  } catch (...) {
    this->tracker_logger().error("Error in significant_change: %s",
                                 exception_text(std::current_exception()));
  }
  return false;
}

template class PdfViewerTracker<AdobeEntry>;
template class PdfViewerTracker<FoxitEntry>;
template class PdfViewerTracker<KofaxEntry>;

std::string AdobeTracker::id_without_path(const PdfProps& props) const {
  return props.creation_date.empty() ? props.title : props.creation_date;
}

std::shared_ptr<AllTrackers> create_adobe_tracker(const TrackerProps& props,
                                                  const TrackerEnvironment& environment) {
  return std::make_shared<AdobeTracker>(props, environment.services);
}

std::shared_ptr<AllTrackers> create_foxit_tracker(const TrackerProps& props,
                                                  const TrackerEnvironment& environment) {
  return std::make_shared<FoxitTracker>(props, environment.services);
}

std::shared_ptr<AllTrackers> create_kofax_tracker(const TrackerProps& props,
                                                  const TrackerEnvironment& environment) {
  return std::make_shared<KofaxTracker>(props, environment.services);
}

}  // namespace orvane
