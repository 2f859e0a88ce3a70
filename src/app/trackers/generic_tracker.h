#pragma once

// Every application without an integration of its own: each sample records the process and the
// foreground window's title. An entry lasts as long as the title stays the same.

#include <stdexcept>
#include <string>
#include <string_view>

#include "app/entry.h"
#include "app/trackers/base_tracker.h"
#include "platform/platform.h"

namespace orvane {

class GenericWindowTracker final : public BaseWindowTracker<GenericWindowEntry> {
 public:
  explicit GenericWindowTracker(const TrackerProps& props, TrackerServices services = {},
                                platform::WindowsPort& windows = platform::windows_port());

  // A new entry whenever the window title changes (case-sensitive).
  bool significant_change(GenericWindowEntry& curr_entry, GenericWindowEntry& prev_entry) override;
  GenericWindowEntry create_entry(const std::string& start_time) override;

  // The window is read directly, never through the content worker.
  template <class Props>
  [[noreturn]] Props get_doc_content() {
    throw std::logic_error("GenericWindowTracker.get_doc_content is not implemented");
  }

  // The display name of a known process (looked up lower-cased), else empty.
  static std::string _get_display_name(std::string_view process_name);

 private:
  std::string _get_window_title();

  platform::WindowsPort& windows_;
};

}  // namespace orvane
