#include "app/trackers/tracker_factory.h"

#include <stdexcept>

#include "app/trackers/browser_tracker.h"
#include "app/trackers/excel_tracker.h"
#include "app/trackers/generic_tracker.h"
#include "app/trackers/outlook_tracker.h"
#include "app/trackers/pdf_tracker.h"
#include "app/trackers/powerpoint_tracker.h"
#include "app/trackers/word_tracker.h"
#include "logs/custom_logger.h"
#include "platform/process_info.h"
#include "utils/ascii_case.h"

namespace orvane {
namespace {

using Creator = std::shared_ptr<AllTrackers> (*)(const TrackerProps&, const TrackerEnvironment&);

// Whether the window in front is one of this program's own: its tray menu takes the front while
// it is open (Windows brings the menu's owner window there), and that time is nobody's work.
// Both the process id and the program's file name must match, so that a made-up id of a test
// session cannot happen to name this process.
bool is_this_program(const std::string& name, int pid) {
  if (pid != platform::current_process_id()) return false;
  static const std::string own_name = [] {
    try {
      return platform::executable_path().filename().string();
    } catch (const std::exception&) {
      return std::string();
    }
  }();
  return !own_name.empty() && equal_ignoring_case(name, own_name);
}

// A tracker that needs nothing but its services.
template <class Tracker>
std::shared_ptr<AllTrackers> with_services(const TrackerProps& props,
                                           const TrackerEnvironment& environment) {
  return std::make_shared<Tracker>(props, environment.services);
}

struct DocumentApplication {
  std::string_view exe_name;  // compared with case
  AppName kind;
  // Null until the application's integration exists; the process then falls through to the
  // rules below.
  Creator create;
};

// In the order they are tried.
constexpr DocumentApplication kDocumentApplications[] = {
    {"WINWORD.EXE", AppName::WORD, with_services<WordTracker>},
    {"Acrobat.exe", AppName::ADOBE, create_adobe_tracker},
    {"PowerPDF.exe", AppName::KOFAX, create_kofax_tracker},
    {"FoxitPDFEditor.exe", AppName::FOXIT, create_foxit_tracker},
    {"OUTLOOK.EXE", AppName::OUTLOOK, create_outlook_tracker},
    {"EXCEL.EXE", AppName::EXCEL, with_services<ExcelTracker>},
    {"POWERPNT.EXE", AppName::POWERPOINT, with_services<PowerpointTracker>},
};

struct Browser {
  std::string_view exe_name;  // compared without case
  AppName kind;
};
constexpr Browser kBrowsers[] = {
    {"chrome.exe", AppName::CHROME},
    {"msedge.exe", AppName::EDGE},
    {"firefox.exe", AppName::FIREFOX},
};

// The builder names every port a tracker reads; none is taken from the process behind its back.
platform::WindowsPort& windows_of(const TrackerEnvironment& environment) {
  if (!environment.windows) throw std::invalid_argument("a tracker needs the windows port");
  return *environment.windows;
}

platform::UiAutomationPort& ui_automation_of(const TrackerEnvironment& environment) {
  if (!environment.ui_automation) throw std::invalid_argument("a tracker needs UI Automation");
  return *environment.ui_automation;
}

}  // namespace

const std::array<std::string_view, 24> ApplicationTrackerFactory::SYSTEM_PROCESS_BLOCKLIST = {
    "dwm.exe",
    "csrss.exe",
    "lsass.exe",
    "ctfmon.exe",
    "sihost.exe",
    "LockApp.exe",
    "Taskmgr.exe",
    "conhost.exe",
    "dllhost.exe",
    "spoolsv.exe",
    "svchost.exe",
    "WmiPrvSE.exe",
    "explorer.exe",
    "services.exe",
    "winlogon.exe",
    "taskhostw.exe",
    "SearchHost.exe",
    "RuntimeBroker.exe",
    "TextInputHost.exe",
    "SystemSettings.exe",
    "SettingsSyncHost.exe",
    "ShellExperienceHost.exe",
    "ApplicationFrameHost.exe",
    "StartMenuExperienceHost.exe",
};

std::shared_ptr<AllTrackers> ApplicationTrackerFactory::create_tracker(
    const ActiveProcess& process, const TrackerEnvironment& environment) {
  const std::string& name = process.name;
  const int pid = static_cast<int>(process.pid);
  logger().debug("TrackerFactory: evaluating process=%s pid=%d", name, pid);

  if (is_this_program(name, pid)) {
    if (environment.services.logger)
      environment.services.logger->debug("TrackerFactory: skipping the program's own window");
    return nullptr;
  }

  if (environment.exclusions.excludes_app(name)) {
    // Nothing is read from an application the user excluded, whatever kind it is.
    if (environment.services.logger)
      environment.services.logger->debug("TrackerFactory: skipping excluded application %s", name);
    return nullptr;
  }

  for (const auto& app : kDocumentApplications) {
    if (app.create && name == app.exe_name) {
      return app.create(TrackerProps{name, pid, app.kind}, environment);
    }
  }

  for (const auto& browser : kBrowsers) {
    if (equal_ignoring_case(name, browser.exe_name)) {
      return std::make_shared<BrowserTracker>(
          TrackerProps{name, pid, browser.kind}, environment.services, windows_of(environment),
          ui_automation_of(environment), environment.exclusions.sites);
    }
  }

  for (std::string_view blocked : SYSTEM_PROCESS_BLOCKLIST) {
    if (equal_ignoring_case(name, blocked)) {
      if (environment.services.logger)
        environment.services.logger->debug("TrackerFactory: skipping system process %s", name);
      return nullptr;
    }
  }

  return std::make_shared<GenericWindowTracker>(TrackerProps{name, pid, AppName::GENERIC},
                                                environment.services, windows_of(environment));
}

}  // namespace orvane
