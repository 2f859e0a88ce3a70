#pragma once

// Time in PowerPoint presentations: each sample reads the active presentation through the content
// worker. An entry lasts as long as the user stays in the same presentation.

#include <string>

#include "app/entry.h"
#include "app/trackers/base_tracker.h"

namespace orvane {

class PowerpointTracker final : public BaseWindowTracker<PowerpointEntry> {
 public:
  explicit PowerpointTracker(const TrackerProps& props, TrackerServices services = {});

  // The entry id is the lower-cased path in every case: an unsaved presentation is
  // "presentation1", a failed read has an empty id (never published).
  PowerpointEntry create_entry(const std::string& start_time) override;
  // The shared document rule with PowerPoint's saved-path rule.
  bool significant_change(PowerpointEntry& curr_entry, PowerpointEntry& prev_entry) override;
};

}  // namespace orvane
