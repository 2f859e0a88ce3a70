#include "app/trackers/event_publisher.h"

#include <cctype>
#include <exception>
#include <utility>

#include "config.h"
#include "utils/dynamo_serialize.h"
#include "utils/exception_text.h"
#include "utils/ids.h"
#include "utils/utf8.h"

namespace orvane {
namespace {

std::string text_member(const Json& fields, const char* name) {
  const auto it = fields.find(name);
  if (it == fields.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// The last component of a path or web address: after the last "\" or "/", or after a leading
// drive letter and colon.
std::string last_component(const std::string& path) {
  const auto sep = path.find_last_of("\\/");
  if (sep != std::string::npos) return path.substr(sep + 1);
  if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':')
    return path.substr(2);
  return path;
}

}  // namespace

ActivityEventPublisher::ActivityEventPublisher(Request& requests, OfflineQueue& queue,
                                               const Clock& clock, Logger& log,
                                               ActivityEventPublisherOptions options)
    : requests_(requests), queue_(queue), options_(std::move(options)), clock_(clock), log_(log) {}

bool ActivityEventPublisher::is_authenticated() const {
  return options_.is_authenticated && options_.is_authenticated();
}

std::optional<std::string> ActivityEventPublisher::gateway_url() const {
  if (!options_.gateway_url) return std::nullopt;
  return options_.gateway_url();
}

std::string ActivityEventPublisher::event_source_context(const Json& fields) {
  if (const std::string doc_path = text_member(fields, "doc_path"); !doc_path.empty())
    return last_component(doc_path);
  for (const char* name : {"email_subject", "display_name", "entry_id"}) {
    if (std::string value = text_member(fields, name); !value.empty()) return value;
  }
  return {};
}

Json ActivityEventPublisher::build_event(AppName source_kind, const Json& fields,
                                         const std::string& event_id) {
  Json body = fields;
  const auto field = [&](const char* name) {
    const auto it = fields.find(name);
    return it == fields.end() ? Json() : *it;
  };
  body["schema_version"] = std::string(SCHEMA_VERSION);
  body["event_id"] = event_id;
  body["event_source_origin"] = EVENT_SOURCE_ORIGIN;
  body["event_source_kind"] = std::string(app_name_value(source_kind));
  body["event_source_context"] = event_source_context(fields);
  body["event_type"] = EVENT_TYPE;
  body["event_date"] = field("date");
  body["captured_at"] = field("captured_at");
  body["start_time"] = field("start_time");
  body["end_time"] = field("captured_at");
  // The span in whole seconds; the duration in hours travels inside raw_payload.
  body["duration"] = field("second_duration");
  body["event_time_type"] = EVENT_TIME_TYPE;
  body["entry_id"] = field("entry_id");
  body["raw_payload"] = to_dynamodb_item(fields);
  return body;
}

Json ActivityEventPublisher::queued_body(const Json& body) {
  Json queued = body;
  // The images would make the queue file large; the live event already carried them.
  queued["images"] = Json::array();
  if (auto raw = queued.find("raw_payload"); raw != queued.end() && raw->is_object())
    raw->erase("images");
  return queued;
}

bool is_curable_delivery_failure(const RequestError& error) {
  return error.is_network_error ||
         (error.status_code && (*error.status_code >= 500 || *error.status_code == 429));
}

void queue_for_later_sync(OfflineQueue& queue, Logger& log, const Json& body,
                          const std::string& entry_id) {
  log.warning("Queuing entry %s for later sync", entry_id);
  queue.enqueue(ACTIVITY_EVENTS_ENDPOINT, "POST", ActivityEventPublisher::queued_body(body));
}

void ActivityEventPublisher::publish(AppName source_kind, BaseEntry& entry) {
  try {
    if (!is_authenticated()) {
      log_.debug("Skipping log_entry — not authenticated");
      return;
    }
    if (entry.entry_id.empty()) {
      log_.error("No entry ID - cannot log entry");
      return;
    }
    if (const std::size_t n = utf8_code_points(entry.entry_id); n > MAX_ENTRY_ID_LENGTH) {
      log_.error("entry_id too long: %zu characters (max 1000)", n);
      return;
    }
    if (entry.process_name.empty()) {
      log_.error("Invalid process_name: %s", entry.process_name);
      return;
    }
    send(source_kind, entry);
  } catch (...) {
    log_.error("Error in log_entry: %s", exception_text(std::current_exception()));
  }
}

void ActivityEventPublisher::send(AppName source_kind, BaseEntry& entry) {
  entry.calculate_duration(clock_);
  const Json fields = entry.to_json();
  const Json body = build_event(source_kind, fields, uuid4());
  const std::optional<std::string> base_url = gateway_url();
  log_.info("Logging %s entry", entry.process_name);
  try {
    RequestOptions request;
    request.body = body;
    request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
    request.base_url = base_url;
    requests_.make_request(ACTIVITY_EVENTS_ENDPOINT, "POST", request);
  } catch (const RequestError& e) {
    if (is_curable_delivery_failure(e)) {
      queue_for_later_sync(queue_, log_, body, entry.entry_id);
    } else {
      log_.error("Non-retryable error in log_entry: %s", e.what());
    }
  }
}

}  // namespace orvane
