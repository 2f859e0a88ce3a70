#include "app/trackers/generic_tracker.h"

#include <cctype>
#include <map>

#include <utf8proc.h>

#include "logs/custom_logger.h"

namespace orvane {
namespace {

// Lower case of UTF-8 text, character by character; bytes that are not valid UTF-8 stay as they
// are.
std::string lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto size = static_cast<utf8proc_ssize_t>(text.size());
  utf8proc_ssize_t pos = 0;
  while (pos < size) {
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t len = utf8proc_iterate(bytes + pos, size - pos, &cp);
    if (len <= 0) {
      out.push_back(static_cast<char>(std::tolower(bytes[pos])));
      ++pos;
      continue;
    }
    utf8proc_uint8_t buf[4];
    const utf8proc_ssize_t n = utf8proc_encode_char(utf8proc_tolower(cp), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
    pos += len;
  }
  return out;
}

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
  auto it = names.find(lower(process_name));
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
  entry.entry_id = lower(process_name_);
  entry.process_name = process_name_;
  entry.start_time = start_time;
  return entry;
}

bool GenericWindowTracker::significant_change(GenericWindowEntry& curr_entry,
                                              GenericWindowEntry& prev_entry) {
  return curr_entry.window_title != prev_entry.window_title;
}

}  // namespace orvane
