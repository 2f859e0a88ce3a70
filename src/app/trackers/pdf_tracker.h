#pragma once

// The trackers of the three PDF viewers: one entry per document file, with the range of pages
// seen while the viewer keeps the foreground. They differ only in their entry kind and in the id
// of an entry without a path.

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "app/entry.h"
#include "app/trackers/base_tracker.h"
#include "app/trackers/tracker_factory.h"

namespace orvane {

template <class Entry>
class PdfViewerTracker : public BaseWindowTracker<Entry> {
 public:
  using BaseWindowTracker<Entry>::BaseWindowTracker;

  // One sample: the viewer's record, with the tracker's running page range.
  Entry create_entry(const std::string& start_time) override;
  // A new entry when the file changes; an unsaved or unread sample joins its neighbour.
  bool significant_change(Entry& curr_entry, Entry& prev_entry) override;

  // The lowest and highest page shown so far; kept across documents for as long as the tracker
  // lives.
  std::optional<int> first_page;
  std::optional<int> last_page;

 protected:
  // The id of an entry whose path is empty.
  virtual std::string id_without_path(const PdfProps&) const { return {}; }
};

class AdobeTracker final : public PdfViewerTracker<AdobeEntry> {
 public:
  using PdfViewerTracker::PdfViewerTracker;

 protected:
  // The creation date, else the title.
  std::string id_without_path(const PdfProps& props) const override;
};

class FoxitTracker final : public PdfViewerTracker<FoxitEntry> {
 public:
  using PdfViewerTracker::PdfViewerTracker;
};

class KofaxTracker final : public PdfViewerTracker<KofaxEntry> {
 public:
  using PdfViewerTracker::PdfViewerTracker;
};

// The factory's creators.
std::shared_ptr<AllTrackers> create_adobe_tracker(const TrackerProps& props,
                                                  const TrackerEnvironment& environment);
std::shared_ptr<AllTrackers> create_foxit_tracker(const TrackerProps& props,
                                                  const TrackerEnvironment& environment);
std::shared_ptr<AllTrackers> create_kofax_tracker(const TrackerProps& props,
                                                  const TrackerEnvironment& environment);

extern template class PdfViewerTracker<AdobeEntry>;
extern template class PdfViewerTracker<FoxitEntry>;
extern template class PdfViewerTracker<KofaxEntry>;

}  // namespace orvane
