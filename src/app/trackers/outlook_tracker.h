#pragma once

// Time in Outlook: each sample reads the mail item the user looks at through the content worker;
// messages of one conversation form one entry. Each sample also asks the worker for the two sweeps
// (the mail sent today, today's single meetings) and posts every swept record at once as an
// activity event of its own.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/entry.h"
#include "app/trackers/base_tracker.h"
#include "app/trackers/tracker_factory.h"
#include "auth_request.h"
#include "offline_queue.h"

namespace orvane {

// What swept records are posted with. The program gives the process-wide request handler and
// offline queue, the token store's sign-in check and the activity-gateway URL.
struct SweptRecordDelivery {
  Request& requests;
  OfflineQueue& queue;
  // Whether the user is signed in; a signed-out user's records are never queued.
  std::function<bool()> is_authenticated;
  // The activity-gateway base URL, asked anew for every record.
  std::function<std::optional<std::string>()> gateway_url;
};

class OutlookTracker final : public BaseWindowTracker<OutlookEntry> {
 public:
  OutlookTracker(const TrackerProps& props, TrackerServices services,
                 SweptRecordDelivery& delivery);

  // The current item's entry (entry_id: the conversation id, else the subject); runs both sweeps
  // on the way, whose failures never touch the entry.
  OutlookEntry create_entry(const std::string& start_time) override;
  // A move to another conversation; a sample after one without an item never closes anything.
  bool significant_change(OutlookEntry& curr_entry, OutlookEntry& prev_entry) override;

  // Ask the worker for a sweep and post its records.
  void _get_sent_emails();
  void _get_calendar_events();

  // The event body of a swept record in its plain JSON form (`meeting`: a calendar record, else a
  // sent mail). `today` is the local date used when the record has none.
  static Json build_swept_event(const Json& record, bool meeting, const std::string& event_id,
                                const std::string& today);

  // The worker action and the log texts of one of the two sweeps.
  struct SweepKind;

 private:
  void sweep(const SweepKind& kind);
  // Posts one event; true when delivered. A failure a later try can cure queues the event.
  bool post(const SweepKind& kind, const Json& body, const std::string& entry_id);

  SweptRecordDelivery& delivery_;
};

// The factory's creator for OUTLOOK.EXE; the environment must name the swept-record delivery
// (std::invalid_argument otherwise).
std::shared_ptr<WindowTracker> create_outlook_tracker(const TrackerProps& props,
                                                      const TrackerEnvironment& environment);

}  // namespace orvane
