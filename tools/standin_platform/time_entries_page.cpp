// The page that shows the received events as time entries.
#include "standin_platform.h"

#include <httplib.h>

#include <sstream>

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

}  // namespace

void Platform::handle_page(httplib::Response& res) {
  std::ostringstream html;
  html << "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Stand-in platform: time "
          "entries</title></head><body><h1>Time entries</h1><table border=\"1\"><tr>"
          "<th>Received</th><th>Application</th><th>What</th><th>Start</th><th>End</th>"
          "<th>Seconds</th><th>Hours</th></tr>";
  std::lock_guard lock(mutex_);
  const auto text = [](const Json& e, const char* name) -> std::string {
    const auto it = e.find(name);
    if (it == e.end()) return "";
    return it->is_string() ? it->get<std::string>() : it->dump();
  };
  for (const auto& stored : events_) {
    const Json& e = stored["event"];
    std::string hours;
    if (const auto raw = e.find("rawPayload"); raw != e.end() && raw->is_object()) {
      if (const auto d = raw->find("duration"); d != raw->end() && d->is_object())
        hours = text(*d, "N");
    }
    html << "<tr><td>" << html_escape(text(stored, "received_at")) << "</td><td>"
         << html_escape(text(e, "eventSourceKind")) << "</td><td>"
         << html_escape(text(e, "eventSourceContext")) << "</td><td>"
         << html_escape(text(e, "startTime")) << "</td><td>" << html_escape(text(e, "endTime"))
         << "</td><td>" << html_escape(text(e, "duration")) << "</td><td>" << html_escape(hours)
         << "</td></tr>";
  }
  html << "</table></body></html>";
  res.status = 200;
  res.set_content(html.str(), "text/html; charset=utf-8");
}
}  // namespace orvane::standin_platform
