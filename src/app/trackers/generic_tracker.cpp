#include "app/trackers/generic_tracker.h"

#include <map>

#include "logs/custom_logger.h"
#include "utils/text_folding.h"

namespace orvane {
namespace {

// _PROCESS_DISPLAY_NAMES, keyed by lower-cased executable name.
const std::map<std::string, std::string, std::less<>>& process_display_names() {
  static const std::map<std::string, std::string, std::less<>> names = {
      {"ms-teams.exe", "Microsoft Teams"},
      {"teams.exe", "Microsoft Teams"},
      {"onenote.exe", "Microsoft OneNote"},
      {"onedrive.exe", "OneDrive"},
      {"msaccess.exe", "Microsoft Access"},
      {"lync.exe", "Microsoft Lync"},
      {"mspaint.exe", "Paint"},
      {"calc.exe", "Calculator"},
      {"wordpad.exe", "WordPad"},
      {"notepad.exe", "Notepad"},
      {"notepad++.exe", "Notepad++"},
      {"mstsc.exe", "Remote Desktop"},
      {"slack.exe", "Slack"},
      {"zoom.exe", "Zoom"},
      {"skype.exe", "Skype"},
      {"acrobat.exe", "Adobe Acrobat"},
      {"acrord32.exe", "Adobe Acrobat Reader"},
      {"pdfxedit.exe", "PDF-XChange Editor"},
      {"pdfxchange.exe", "PDF-XChange Editor"},
      {"leap.exe", "LEAP"},
      {"lawmaster.exe", "LawMaster"},
      {"filepro.exe", "FilePro"},
      {"pclaw.exe", "PCLaw"},
      {"amicus.exe", "Amicus Attorney"},
      {"abacuslaw.exe", "Abacus Law"},
      {"wdox.exe", "Worldox"},
      {"imanagework.exe", "iManage"},
      {"hotdocs.exe", "HotDocs"},
      {"dragon.exe", "Dragon Professional"},
      {"natspeak.exe", "Dragon Professional"},
      {"7zfm.exe", "7-Zip"},
      {"winrar.exe", "WinRAR"},
      {"dropbox.exe", "Dropbox"},
      {"notion.exe", "Notion"},
  };
  return names;
}

}  // namespace

GenericWindowTracker::GenericWindowTracker(const TrackerProps& props, TrackerServices services,
                                           platform::WindowsPort& windows)
    : BaseWindowTracker(props, services), windows_(windows) {}

std::string GenericWindowTracker::_get_display_name(std::string_view process_name) {
  const auto& names = process_display_names();
  auto it = names.find(to_lower_utf8(process_name));
  return it == names.end() ? std::string() : it->second;
}

std::string GenericWindowTracker::_get_window_title() {
  const auto window = windows_.foreground_window();
  if (!window) return {};
  return windows_.window_title(*window);
}

GenericWindowEntry GenericWindowTracker::create_entry(const std::string& start_time) {
  GenericWindowProps props;
  props.display_name = _get_display_name(process_name_);
  try {
    props.window_title = _get_window_title();
  } catch (const std::exception& e) {
    tracker_logger().error("Error creating GenericWindowEntry: %s", e.what());
  } catch (...) {
    tracker_logger().error("Error creating GenericWindowEntry: %s", "unknown error");
  }
  GenericWindowEntry entry(props, clock());
  entry.entry_id = to_lower_utf8(process_name_);
  entry.process_name = process_name_;
  entry.start_time = start_time;
  return entry;
}

bool GenericWindowTracker::significant_change(GenericWindowEntry& curr_entry,
                                              GenericWindowEntry& prev_entry) {
  return curr_entry.window_title != prev_entry.window_title;
}

}  // namespace orvane
