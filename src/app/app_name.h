#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// The kind of a tracked application; its value is the process executable name.
enum class AppName {
  ADOBE,
  KOFAX,
  FOXIT,
  WORD,
  EXCEL,
  POWERPOINT,
  OUTLOOK,
  ZOOM,
  TEAMS,
  OUTLOOK_CALENDAR,
  CHROME,
  EDGE,
  FIREFOX,
  GENERIC,
};

// "WINWORD.EXE", "chrome.exe", "generic", ...
std::string_view app_name_value(AppName app);
// The member whose value is exactly `value` (case-sensitive), or absent.
std::optional<AppName> app_name_from_value(std::string_view value);

}  // namespace orvane
