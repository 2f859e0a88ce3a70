#pragma once

// Time in Word documents: each sample reads the active document through the content worker. An
// entry lasts as long as the user stays in the same document.

#include <optional>
#include <string>

#include "app/entry.h"
#include "app/trackers/base_tracker.h"

namespace orvane {

class WordTracker final : public BaseWindowTracker<WordEntry> {
 public:
  explicit WordTracker(const TrackerProps& props, TrackerServices services = {});

  // A failed read gives an entry with an empty entry_id (never published).
  WordEntry create_entry(const std::string& start_time) override;
  // The shared document rule with the "Document" prefix; while the entry continues, the current
  // sample takes the earlier samples' original_len and original_text.
  bool significant_change(WordEntry& curr_entry, WordEntry& prev_entry) override;

  // The running range of reported pages, across documents for the tracker's life.
  std::optional<int> first_page;
  int last_page = 1;
};

}  // namespace orvane
