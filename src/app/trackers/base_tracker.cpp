#include "app/trackers/base_tracker.h"

#include <stdexcept>

#include "utils/json_parse.h"
#include "utils/no_destructor.h"

namespace orvane {
namespace {

// The content as debug text, without e-mail and meeting subjects, which never go to debug lines.
std::string loggable_content(const Json& content) {
  if (!content.is_object()) return to_json_text(content);
  Json copy = content;
  for (const char* member : {"email_subject", "meeting_subject"})
    if (copy.contains(member)) copy[member] = "(subject redacted)";
  return to_json_text(copy);
}

}  // namespace

void ClosingPublisher::publish(AppName source_kind, BaseEntry& entry) {
  entry.calculate_duration(clock_);
  // Only the identity and the length: entries carry document text and e-mail subjects.
  logger().debug("Closed %s entry %s (%lld s)", app_name_value(source_kind), entry.entry_id,
                 entry.second_duration);
}

std::optional<std::chrono::seconds> SamplingTimeline::gap(SysTime earliest, SysTime expected,
                                                          SysTime now) {
  const auto late = std::chrono::floor<std::chrono::seconds>(now - expected);
  if (now < earliest || now - expected > GAP_MARGIN) return late;
  return std::nullopt;
}

std::optional<std::chrono::seconds> SamplingTimeline::gap_after_wait() const {
  if (!last_sample_end_) return std::nullopt;
  return gap(*last_sample_end_, *last_sample_end_ + interval_, clock_.now());
}

std::optional<std::chrono::seconds> SamplingTimeline::gap_in_sample(SysTime began) const {
  return gap(began, began, clock_.now());
}

SysTime SamplingTimeline::last_sample_end_plus_interval() const {
  return last_sample_end_ ? *last_sample_end_ + interval_ : clock_.now();
}

EntryPublisher& default_publisher() {
  // Never destroyed: a tracker abandoned at Quit may still publish while the process ends.
  static NoDestructor<ClosingPublisher> publisher;
  return *publisher;
}

WindowTracker::WindowTracker(const TrackerProps& props, TrackerServices services)
    : process_name_(props.process_name),
      pid_(props.pid),
      name_(props.app_name),
      services_(services) {
  if (!services_.clock) services_.clock = &system_clock();
  // Where the loop reports is always the builder's choice, never a process-wide default.
  if (!services_.logger) throw std::invalid_argument("a tracker needs a logger");
}

void WindowTracker::stop() {
  stop_event.set();
}

EntryPublisher& WindowTracker::publisher() const {
  return services_.publisher ? *services_.publisher : default_publisher();
}

ContentBroker* WindowTracker::broker() const {
  return services_.broker;
}

std::string WindowTracker::now_stamp() const {
  return utc_stamp(std::chrono::floor<std::chrono::seconds>(clock().now()));
}

void WindowTracker::publish_entry(BaseEntry& entry) {
  try {
    publisher().publish(name_, entry);
  } catch (...) {
    tracker_logger().error("Error in log_entry: %s", exception_text(std::current_exception()));
  }
}

bool WindowTracker::wait_between_samples() {
  if (services_.wait) return services_.wait(stop_event, services_.sample_interval);
  return stop_event.wait_for(services_.sample_interval);
}

void WindowTracker::report_gap(std::chrono::seconds gap) {
  tracker_logger().info(
      "Detected a gap of %d s in tracking; the entry in progress ends at the last sample",
      static_cast<long long>(gap.count()));
}

std::optional<Json> WindowTracker::request_content_json() {
  const std::string app(app_name_value(name_));
  ContentBroker* content_broker = broker();
  if (!content_broker) {
    tracker_logger().error("Failed to get content from %s: %s", app, "no content broker");
    return std::nullopt;
  }
  OutputQDict response = content_broker->send_request(name_, "get_content");
  if (!response.success) {
    tracker_logger().error("Failed to get content from %s: %s", app, response.error);
    return std::nullopt;
  }
  Json content = parse_outside_json(response.result, "content answer");
  tracker_logger().debug("Content from %s: %s", app, loggable_content(content));
  return content;
}

}  // namespace orvane
