#include "app/trackers/tracker_factory.h"

#include "app/trackers/browser_tracker.h"
#include "app/trackers/generic_tracker.h"
#include "app/trackers/pdf_tracker.h"
#include "logs/custom_logger.h"
#include "platform/platform.h"
#include "utils/ascii_case.h"

namespace orvane {
namespace {

using Creator = std::shared_ptr<AllTrackers> (*)(const TrackerProps&, const TrackerEnvironment&);

struct DocumentApplication {
  std::string_view exe_name;  // compared with case
  AppName kind;
  // Null until the application's integration exists; the process then falls through to the
  // rules below.
  Creator create;
};

// In the order they are tried.
constexpr DocumentApplication kDocumentApplications[] = {
    {"WINWORD.EXE", AppName::WORD, nullptr},
    {"Acrobat.exe", AppName::ADOBE, create_adobe_tracker},
    {"PowerPDF.exe", AppName::KOFAX, create_kofax_tracker},
    {"FoxitPDFEditor.exe", AppName::FOXIT, create_foxit_tracker},
    {"OUTLOOK.EXE", AppName::OUTLOOK, nullptr},
    {"EXCEL.EXE", AppName::EXCEL, nullptr},
    {"POWERPNT.EXE", AppName::POWERPOINT, nullptr},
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

platform::WindowsPort& windows_of(const TrackerEnvironment& environment) {
  return environment.windows ? *environment.windows : platform::windows_port();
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

  for (const auto& app : kDocumentApplications) {
    if (app.create && name == app.exe_name) {
      return app.create(TrackerProps{name, pid, app.kind}, environment);
    }
  }

  for (const auto& browser : kBrowsers) {
    if (equal_ignoring_case(name, browser.exe_name)) {
      return std::make_shared<BrowserTracker>(
          TrackerProps{name, pid, browser.kind}, environment.services, windows_of(environment),
          environment.ui_automation ? *environment.ui_automation : platform::ui_automation_port());
    }
  }

  for (std::string_view blocked : SYSTEM_PROCESS_BLOCKLIST) {
    if (equal_ignoring_case(name, blocked)) {
      logger().debug("TrackerFactory: skipping system process %s", name);
      return nullptr;
    }
  }

  return std::make_shared<GenericWindowTracker>(TrackerProps{name, pid, AppName::GENERIC},
                                                environment.services, windows_of(environment));
}

}  // namespace orvane
