#pragma once

// Publication of ended entries as activity events: the entry is closed, turned into the event body
// (the entry's fields, the event members and an attribute-value copy of the fields) and posted to
// the activity service. An event the service could not take because of the network or a server
// error goes to the offline queue, without images, for a later flush.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_name.h"
#include "app/entry.h"
#include "app/trackers/base_tracker.h"
#include "auth_request.h"
#include "logs/custom_logger.h"
#include "offline_queue.h"
#include "utils/clock.h"
#include "utils/json_text.h"

namespace orvane {

inline constexpr const char* ACTIVITY_EVENTS_ENDPOINT = "/activity-service/activity-events";
inline constexpr const char* EVENT_SOURCE_ORIGIN = "orvane-desktop";
inline constexpr const char* EVENT_TYPE = "screen-activity";
inline constexpr const char* EVENT_TIME_TYPE = "interval";
// Longest entry id published, in Unicode code points.
inline constexpr std::size_t MAX_ENTRY_ID_LENGTH = 1000;
// Fields of a harvested item that are not made top-level members of its event.
inline constexpr std::array<std::string_view, 4> RAW_PAYLOAD_EXCLUDE{
    "date", "images", "process_name", "second_duration"};

// What the publisher asks about the signed-in account.
struct ActivityEventPublisherOptions {
  // Whether the user is signed in; empty: never (nothing is published).
  std::function<bool()> is_authenticated{};
  // The activity-gateway base URL, asked anew for every event; empty: none.
  std::function<std::optional<std::string>()> gateway_url{};
};

class ActivityEventPublisher final : public EntryPublisher {
 public:
  // Posts through `requests`, queues in `queue`, closes the entries with `clock`.
  ActivityEventPublisher(Request& requests, OfflineQueue& queue, const Clock& clock, Logger& log,
                         ActivityEventPublisherOptions options);

  // log_entry: publishes one ended entry of a tracker of `source_kind`. Never throws; blocks for
  // the request and its retries. Signed out, the entry is neither closed, sent nor queued.
  void publish(AppName source_kind, BaseEntry& entry) override;

  // The event body for a closed entry whose JSON form is `fields`: the fields, with the event
  // members over them (shared names keep their place and take the event's value; the others follow
  // in this order: schema_version, event_id, event_source_origin, event_source_kind,
  // event_source_context, event_type, event_date, captured_at, start_time, end_time, duration,
  // event_time_type, entry_id, raw_payload).
  static Json build_event(AppName source_kind, const Json& fields, const std::string& event_id);
  // The short label of the tracked thing: the last component of a non-empty doc_path, else the
  // first non-empty of email_subject, display_name and entry_id.
  static std::string event_source_context(const Json& fields);
  // The body stored for later delivery: images empty at the top level (added when missing) and
  // none inside raw_payload.
  static Json queued_body(const Json& body);

 private:
  bool is_authenticated() const;
  std::optional<std::string> gateway_url() const;
  void send(AppName source_kind, BaseEntry& entry);

  Request& requests_;
  OfflineQueue& queue_;
  ActivityEventPublisherOptions options_;
  const Clock& clock_;
  Logger& log_;
};

// Whether a later try can cure a failed delivery of an event: no response could be had, or the
// service answered with a server error or a rate limit (429), once the request handler stopped
// retrying. A rate limit says "later", not "never": dropping the event would lose billed time.
bool is_curable_delivery_failure(const RequestError& error);

// Stores an event whose delivery failed, for the dispatcher's next flush: the queued body (without
// images), endpoint ACTIVITY_EVENTS_ENDPOINT, method "POST", keyed by the body's event_id. Logs the
// warning "Queuing entry {entry_id} for later sync". A queue write that fails escapes.
void queue_for_later_sync(OfflineQueue& queue, Logger& log, const Json& body,
                          const std::string& entry_id);

// The activity-gateway base URL of the signed-in organisation:
// get_activity_gateway_url(auth_manager().get_api_url()). Defined with the process-wide instances.
std::optional<std::string> activity_gateway_url();

// The process-wide publisher over the process-wide token store, request handler and queue, built
// by the program (app/program.cpp) at the first call.
ActivityEventPublisher& activity_event_publisher();

}  // namespace orvane
