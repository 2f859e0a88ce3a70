#include "app/trackers/outlook_tracker.h"

#include <algorithm>
#include <stdexcept>

#include "app/trackers/event_publisher.h"
#include "utils/exception_text.h"
#include "utils/ids.h"
#include "utils/time_stamps.h"

namespace orvane {

// The words that differ between the two sweeps.
struct OutlookTracker::SweepKind {
  const char* action;
  bool meeting;
  // Each text that ends in ": " is followed by the error.
  const char* request_failed;
  const char* logging;
  const char* post_failed;
  const char* counted;  // what "Successfully logged k out of n ..." counts
  const char* processing_failed;
};

namespace {

const OutlookTracker::SweepKind* sent_emails();
const OutlookTracker::SweepKind* calendar_events();

// A member's value unless it is missing, null or empty text.
std::optional<Json> present(const Json& record, const char* name) {
  const auto it = record.find(name);
  if (it == record.end() || it->is_null() ||
      (it->is_string() && it->get_ref<const std::string&>().empty()))
    return std::nullopt;
  return *it;
}

Json first_present(const Json& record, const char* name, const Json& fallback) {
  const std::optional<Json> v = present(record, name);
  return v ? *v : fallback;
}

}  // namespace

OutlookTracker::OutlookTracker(const TrackerProps& props, TrackerServices services,
                               SweptRecordDelivery& delivery)
    : BaseWindowTracker(props, services), delivery_(delivery) {}

OutlookEntry OutlookTracker::create_entry(const std::string& start_time) {
  try {
    const EmailProps props = get_doc_content<EmailProps>();
    _get_sent_emails();
    _get_calendar_events();
    OutlookEntry entry(props, clock());
    entry.entry_id = props.conversation_id.empty() ? props.email_subject : props.conversation_id;
    entry.process_name = process_name_;
    entry.start_time = start_time;
    return entry;
  } catch (...) {
    tracker_logger().error("Error in create entry: %s", exception_text(std::current_exception()));
  }
  OutlookEntry entry(clock());
  entry.entry_id.clear();
  entry.process_name = process_name_;
  entry.start_time = start_time;
  return entry;
}

bool OutlookTracker::significant_change(OutlookEntry& curr_entry, OutlookEntry& prev_entry) {
  return !prev_entry.entry_id.empty() && prev_entry.entry_id != curr_entry.entry_id;
}

void OutlookTracker::_get_sent_emails() {
  sweep(*sent_emails());
}

void OutlookTracker::_get_calendar_events() {
  sweep(*calendar_events());
}

Json OutlookTracker::build_swept_event(const Json& record, bool meeting,
                                       const std::string& event_id, const std::string& today) {
  Json body = Json::object();
  for (const auto& [name, value] : record.items()) {
    if (std::find(RAW_PAYLOAD_EXCLUDE.begin(), RAW_PAYLOAD_EXCLUDE.end(), name) ==
        RAW_PAYLOAD_EXCLUDE.end())
      body[name] = value;
  }
  const Json entry_id = record.value("entry_id", Json(""));
  const Json captured_at =
      meeting ? first_present(record, "end_time", record.value("captured_at", Json()))
              : first_present(record, "captured_at", record.value("sent_on", Json()));
  body["schema_version"] = std::string(SCHEMA_VERSION);
  body["event_id"] = event_id;
  body["entry_id"] = entry_id;
  body["event_date"] = first_present(record, "date", today);
  body["event_source_origin"] = EVENT_SOURCE_ORIGIN;
  body["event_source_kind"] = first_present(
      record, "process_name",
      std::string(app_name_value(meeting ? AppName::OUTLOOK_CALENDAR : AppName::OUTLOOK)));
  body["event_source_context"] =
      first_present(record, meeting ? "meeting_subject" : "email_subject", entry_id);
  body["start_time"] = record.value("start_time", Json());
  body["captured_at"] = captured_at;
  body["end_time"] = meeting ? record.value("end_time", Json()) : captured_at;
  body["duration"] = first_present(record, "second_duration", 0);
  body["event_type"] = EVENT_TYPE;
  body["event_time_type"] = EVENT_TIME_TYPE;
  body["raw_payload"] = record;
  return body;
}

void OutlookTracker::sweep(const SweepKind& kind) {
  try {
    ContentBroker* content_broker = broker();
    if (!content_broker) throw std::runtime_error("no content broker");
    const OutputQDict answer = content_broker->send_request(name_, kind.action);
    if (!answer.success) {
      tracker_logger().error("%s%s", kind.request_failed, answer.error);
      return;
    }
    const Json records = Json::parse(answer.result);
    if (!records.is_array()) throw std::runtime_error("the sweep answer is not a list");
    if (records.empty()) return;
    int delivered = 0;
    for (const Json& record : records) {
      tracker_logger().debug(kind.logging);
      const Json body = build_swept_event(record, kind.meeting, uuid4(), local_date(clock().now()));
      if (post(kind, body, body["entry_id"].is_string() ? body["entry_id"].get<std::string>() : ""))
        ++delivered;
    }
    tracker_logger().info("Successfully logged %d out of %d %s", delivered,
                          static_cast<int>(records.size()), kind.counted);
  } catch (...) {
    tracker_logger().error("%s%s", kind.processing_failed,
                           exception_text(std::current_exception()));
  }
}

bool OutlookTracker::post(const SweepKind& kind, const Json& body, const std::string& entry_id) {
  try {
    RequestOptions request;
    request.body = body;
    request.base_url = delivery_.gateway_url ? delivery_.gateway_url() : std::nullopt;
    delivery_.requests.make_request(ACTIVITY_EVENTS_ENDPOINT, "POST", request);
    return true;
  } catch (const RequestError& e) {
    tracker_logger().error("%s%s", kind.post_failed, e.what());
    // The sweep time has moved on, so no later sweep sends this record again: a failure that a
    // later try can cure goes to the offline queue like a live event.
    const bool curable = is_curable_delivery_failure(e);
    const bool signed_in = delivery_.is_authenticated && delivery_.is_authenticated();
    if (curable && signed_in) {
      try {
        queue_for_later_sync(delivery_.queue, tracker_logger(), body, entry_id);
      } catch (const std::exception& q) {
        tracker_logger().error("%s%s", kind.post_failed, q.what());
      }
    }
  } catch (const std::exception& e) {
    tracker_logger().error("%s%s", kind.post_failed, e.what());
  }
  return false;
}

namespace {

const OutlookTracker::SweepKind* sent_emails() {
  static const OutlookTracker::SweepKind kind{"get_sent_emails",
                                              false,
                                              "Error getting Outlook sent emails: ",
                                              "Logging sent email (subject redacted)",
                                              "Error logging sent email: ",
                                              "sent emails",
                                              "Error processing Outlook emails from sent folder: "};
  return &kind;
}

const OutlookTracker::SweepKind* calendar_events() {
  static const OutlookTracker::SweepKind kind{"get_calendar_events",
                                              true,
                                              "Error getting Outlook events: ",
                                              "Logging calendar event (subject redacted)",
                                              "Error logging calendar entry: ",
                                              "Outlook events",
                                              "Error processing Outlook events: "};
  return &kind;
}

}  // namespace

std::shared_ptr<WindowTracker> create_outlook_tracker(const TrackerProps& props,
                                                      const TrackerEnvironment& environment) {
  if (!environment.swept_records)
    throw std::invalid_argument("the Outlook tracker needs the swept-record delivery");
  return std::make_shared<OutlookTracker>(props, environment.services, *environment.swept_records);
}

}  // namespace orvane
