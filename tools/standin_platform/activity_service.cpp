// The activity service: accepts events from a holder of a valid access token and stores them.
#include "standin_platform.h"

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <utility>

#include "http_answers.h"

namespace orvane::standin_platform {
namespace {

std::string utc_now_text() {
  const auto now = std::chrono::system_clock::now();
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buf;
}

}  // namespace

void Platform::handle_event(const httplib::Request& req, httplib::Response& res) {
  static constexpr std::string_view kBearer = "Bearer ";
  const std::string authorization = req.get_header_value("Authorization");
  {
    std::lock_guard lock(mutex_);
    bool valid = false;
    if (authorization.rfind(kBearer, 0) == 0) {
      const auto it = access_tokens_.find(authorization.substr(kBearer.size()));
      valid = it != access_tokens_.end() && it->second.expires_at > Clock::now();
    }
    if (!valid) {
      answer_error(res, 401, "invalid token");
      return;
    }
  }
  Json event;
  try {
    event = Json::parse(req.body);
  } catch (const std::exception&) {
    answer_error(res, 400, "invalid_event", "the body is not JSON");
    return;
  }
  if (!event.is_object()) {
    answer_error(res, 400, "invalid_event", "the body is not a JSON object");
    return;
  }
  const auto id = event.find("eventId");
  if (id == event.end() || !id->is_string() || id->get<std::string>().empty()) {
    answer_error(res, 400, "invalid_event", "eventId is missing");
    return;
  }
  const std::string event_id = id->get<std::string>();

  std::lock_guard lock(mutex_);
  const bool duplicate =
      std::find(event_ids_.begin(), event_ids_.end(), event_id) != event_ids_.end();
  Json stored{{"received_at", utc_now_text()}, {"duplicate", duplicate}, {"event", event}};
  if (!config_.events_file.empty()) {
    std::ofstream out(config_.events_file, std::ios::app | std::ios::binary);
    out << stored.dump(-1, ' ', true) << "\n";
    out.flush();
    if (!out) {
      answer_error(res, 500, "storage_failed");
      return;
    }
  }
  events_.push_back(std::move(stored));
  event_ids_.push_back(event_id);
  answer_json(res, 202, Json{{"status", "accepted"}, {"eventId", event_id}});
}

Json Platform::events() const {
  std::lock_guard lock(mutex_);
  Json out = Json::array();
  for (const auto& e : events_) out.push_back(e);
  return out;
}

void Platform::clear_events() {
  std::lock_guard lock(mutex_);
  events_.clear();
  event_ids_.clear();
}
}  // namespace orvane::standin_platform
