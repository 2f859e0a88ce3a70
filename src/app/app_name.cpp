#include "app/app_name.h"

#include <array>
#include <utility>

namespace orvane {
namespace {

constexpr std::array<std::pair<AppName, std::string_view>, 14> kValues{{
    {AppName::ADOBE, "Acrobat.exe"},
    {AppName::KOFAX, "PowerPDF.exe"},
    {AppName::FOXIT, "FoxitPDFEditor.exe"},
    {AppName::WORD, "WINWORD.EXE"},
    {AppName::EXCEL, "EXCEL.EXE"},
    {AppName::POWERPOINT, "POWERPNT.EXE"},
    {AppName::OUTLOOK, "OUTLOOK.EXE"},
    {AppName::ZOOM, "Zoom.exe"},
    {AppName::TEAMS, "ms-teams.exe"},
    {AppName::OUTLOOK_CALENDAR, "OutlookCalendar.exe"},
    {AppName::CHROME, "chrome.exe"},
    {AppName::EDGE, "msedge.exe"},
    {AppName::FIREFOX, "firefox.exe"},
    {AppName::GENERIC, "generic"},
}};

}  // namespace

std::string_view app_name_value(AppName app) {
  for (const auto& [member, value] : kValues)
    if (member == app) return value;
  return "generic";
}

std::optional<AppName> app_name_from_value(std::string_view value) {
  for (const auto& [member, v] : kValues)
    if (v == value) return member;
  return std::nullopt;
}

}  // namespace orvane
