#pragma once

// Which tracker follows a process: one of the tracker classes, chosen by the executable name, or
// none for the parts of Windows that are not anybody's work.

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "app/app_name.h"
#include "app/trackers/base_tracker.h"
#include "app/trackers/exclusions.h"
#include "platform/ui_automation_port.h"
#include "platform/windows_port.h"

namespace orvane {

// A process that owns the foreground window.
struct ActiveProcess {
  std::string name;  // executable file name as the system reports it
  platform::ProcessId pid = 0;
};

// Any of the tracker classes; the dispatcher only ever starts and stops them.
using AllTrackers = WindowTracker;

struct SweptRecordDelivery;

// What a created tracker is built with besides its TrackerProps. Both ports are required: a
// tracker is never created on ports its builder did not name (std::invalid_argument).
struct TrackerEnvironment {
  TrackerServices services;
  platform::WindowsPort* windows = nullptr;
  platform::UiAutomationPort* ui_automation = nullptr;
  SweptRecordDelivery* swept_records = nullptr;  // required by the Outlook tracker
  // Applications that get no tracker, as if they were system processes; sites the browser
  // tracker drops.
  Exclusions exclusions;
};

class ApplicationTrackerFactory {
 public:
  // Processes that get no tracker, compared without regard to case.
  // Known in the system as _SYSTEM_PROCESS_BLOCKLIST (reserved spelling in C++).
  static const std::array<std::string_view, 24> SYSTEM_PROCESS_BLOCKLIST;

  // A new tracker for the process, or null when it gets none (a system process or an excluded
  // application, which come before every other rule). Document applications are matched
  // by their exact executable name (Office and the PDF viewers report theirs in a fixed case),
  // browsers without regard to case.
  static std::shared_ptr<AllTrackers> create_tracker(const ActiveProcess& process,
                                                     const TrackerEnvironment& environment);
};

}  // namespace orvane
