// The page that shows the received events as time entries: one plain HTML table, readable at a
// glance, that refreshes itself while a person watches a run.
#include <httplib.h>

#include <sstream>

#include "standin_platform.h"

namespace orvane::standin_platform {
namespace {

std::string html_escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string member_text(const Json& object, const char* name) {
  if (!object.is_object()) return "";
  const auto it = object.find(name);
  if (it == object.end() || it->is_null()) return "";
  return it->is_string() ? it->get<std::string>() : it->dump();
}

// The tenths of an hour travel in the attribute-value copy, as a number in text ({"N": "0.1"}).
std::string hours_of(const Json& event) {
  const auto raw = event.find("rawPayload");
  if (raw == event.end() || !raw->is_object()) return "";
  const auto duration = raw->find("duration");
  if (duration == raw->end()) return "";
  return duration->is_object() ? member_text(*duration, "N") : member_text(*raw, "duration");
}

constexpr const char* kStyle =
    "body{font-family:sans-serif;margin:2em}"
    "table{border-collapse:collapse}"
    "th,td{border:1px solid #999;padding:.3em .7em;text-align:left}"
    "th{background:#eee}"
    "td.num{text-align:right}"
    "tr.duplicate{color:#888}";

}  // namespace

std::vector<TimeEntry> time_entries(const Json& stored_events) {
  std::vector<TimeEntry> entries;
  if (!stored_events.is_array()) return entries;
  for (const auto& stored : stored_events) {
    const Json event = stored.is_object() ? stored.value("event", Json::object()) : Json::object();
    TimeEntry entry;
    entry.application = member_text(event, "eventSourceKind");
    entry.what = member_text(event, "eventSourceContext");
    entry.start = member_text(event, "startTime");
    entry.end = member_text(event, "endTime");
    entry.seconds = member_text(event, "secondDuration");
    if (entry.seconds.empty()) entry.seconds = member_text(event, "duration");
    entry.hours = hours_of(event);
    entry.received_at = member_text(stored, "received_at");
    entry.duplicate = stored.is_object() && stored.value("duplicate", false);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string time_entries_page(const std::vector<TimeEntry>& entries) {
  std::ostringstream html;
  html << "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
          "<meta http-equiv=\"refresh\" content=\"5\">"
          "<title>Stand-in platform: time entries</title><style>"
       << kStyle << "</style></head><body><h1>Time entries</h1>";
  if (entries.empty()) {
    html << "<p id=\"summary\">No time entries received yet.</p>";
  } else {
    html << "<p id=\"summary\">" << entries.size()
         << (entries.size() == 1 ? " time entry" : " time entries")
         << " received. Durations in tenths of an hour.</p>";
  }
  html << "<table id=\"time-entries\"><thead><tr><th>Application</th><th>Document or site</th>"
          "<th>Start</th><th>End</th><th>Hours</th><th>Seconds</th><th>Received</th></tr>"
          "</thead><tbody>";
  for (const auto& e : entries) {
    html << "<tr class=\"" << (e.duplicate ? "entry duplicate" : "entry") << "\"><td>"
         << html_escape(e.application) << "</td><td>" << html_escape(e.what) << "</td><td>"
         << html_escape(e.start) << "</td><td>" << html_escape(e.end) << "</td><td class=\"num\">"
         << html_escape(e.hours) << "</td><td class=\"num\">" << html_escape(e.seconds)
         << "</td><td>" << html_escape(e.received_at) << (e.duplicate ? " (duplicate)" : "")
         << "</td></tr>";
  }
  html << "</tbody></table></body></html>";
  return html.str();
}

void Platform::handle_page(httplib::Response& res) {
  const std::string page = time_entries_page(time_entries(events()));
  res.status = 200;
  res.set_content(page, "text/html; charset=utf-8");
}

}  // namespace orvane::standin_platform
