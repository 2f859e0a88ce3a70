#pragma once

// The Outlook reader of the content worker: the mail item the user looks at (in an item window or
// in the main window) as an EmailProps record, and the sweeps of the e-mails sent today and of
// today's single meetings. Bodies, senders, recipients and meeting details are read through the
// Redemption library, which opens its own session on Outlook's profile and raises none of
// Outlook's security prompts.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/com_handlers/base_com_handler.h"
#include "app/entry.h"
#include "utils/clock.h"

namespace orvane {

// Upper bound, in characters, of every body text that is read.
inline constexpr std::size_t MAX_CONTENT_LENGTH = 20000;
// Meeting location texts (compared lower-cased) that mark a Zoom or a Teams meeting.
inline constexpr std::string_view ZOOM_PATTERN = "zoom.us";
inline constexpr std::string_view TEAMS_PATTERN = "microsoft teams meeting";

inline constexpr const char* OUTLOOK_PROG_ID = "Outlook.Application";
inline constexpr const char* REDEMPTION_PROG_ID = "Redemption.RDOSession";
inline constexpr const char* REDEMPTION_DOWNLOAD_URL =
    "https://www.dimastr.com/redemption/download.htm";

// Outlook's numbers: window classes, the mail item class, default folders.
inline constexpr std::int64_t OL_INSPECTOR = 35;
inline constexpr std::int64_t OL_EXPLORER = 34;
inline constexpr std::int64_t OL_MAIL = 43;
inline constexpr std::int64_t OL_FOLDER_SENT_MAIL = 5;
inline constexpr std::int64_t OL_FOLDER_CALENDAR = 9;

// A kind of sweep runs at most once in this interval; its window reaches back by the overlap
// before the previous sweep's start, so that nothing sent during a sweep falls between two.
inline constexpr std::chrono::hours SWEEP_INTERVAL{1};
inline constexpr std::chrono::minutes SWEEP_OVERLAP{2};
// A swept sent mail counts for this long, ending at its sending time.
inline constexpr long long SENT_EMAIL_SECONDS = 30;

// The scheduled length of a meeting in hours, rounded up to whole tenths; at least 0.1.
double get_event_duration(long long second_duration);

class OutlookComHandler final : public BaseComHandler {
 public:
  // `clock` gives the sweeps their present time (read as local wall-clock time).
  OutlookComHandler(AutomationRuntime& runtime, Logger& log, const Clock& clock = system_clock());

  // "get_content" as for every reader; "get_sent_emails" and "get_calendar_events" without
  // arguments answer with an array of records.
  std::optional<Json> call(const std::string& action, const Json& args) override;

  // The mails of the Sent Mail folder sent today since the window start; empty when the previous
  // sweep began less than SWEEP_INTERVAL ago, before Outlook was bound, or on failure.
  std::vector<OutlookEntry> get_sent_emails();
  // Today's single meetings of the Calendar folder from the window start to the end of the day;
  // the same gate as the sent-mail sweep.
  std::vector<MeetingProps> get_calendar_events();

  // The item as a record; never fails (each part that cannot be read is logged and left empty).
  EmailProps _read_email(const AutoObject& item);

  // Sets up the Redemption session once per handler (unless Outlook is not bound yet).
  void _ensure_redemption();
  std::string _get_safe_body(const AutoObject& item);
  Sender _get_safe_sender_info(const AutoObject& item);
  std::vector<Recipient> _get_safe_recipients(const AutoObject& item);
  struct AppointmentInfo {
    std::string organizer;
    std::string required_attendees;
    std::string optional_attendees;
    std::string body;
  };
  AppointmentInfo _get_safe_appointment_info(const AutoObject& appointment);
  std::vector<std::string> _get_attachments(const AutoValue& attachments);

  // NFKD, then every character outside ASCII dropped.
  static std::string _clean_string(std::string_view text);
  // An Outlook date-time: a wall-clock reading in this computer's zone (a value that carries its
  // own offset is taken in that offset).
  static SysTime _com_datetime_to_utc(const AutoDateTime& value);
  // "%d %b %Y %I:%M %p" in English: "05 Mar 2026 09:07 AM".
  static std::string restriction_time(std::chrono::local_seconds wall);

 protected:
  AutoObject _get_active_object() override;
  std::optional<Json> _read_active_object(const AutoObject& item) override;

 private:
  struct SweepWindow {
    std::chrono::local_seconds now;
    std::chrono::local_seconds start;
    std::chrono::local_days today;
  };
  // The window of a sweep whose previous start is `last`, or nothing when it must not run now.
  std::optional<SweepWindow> sweep_window(const std::optional<std::chrono::local_seconds>& last);
  // The Redemption message of an Outlook item, or an empty value when there is no session or the
  // item has never been saved.
  AutoValue redemption_message(const AutoObject& item);
  MeetingProps meeting_record(const AutoObject& appointment);

  const Clock& clock_;
  AutoObject redemption_session_;
  bool redemption_set_up_ = false;
  std::optional<std::chrono::local_seconds> last_sent_sweep_;
  std::optional<std::chrono::local_seconds> last_calendar_sweep_;
};

}  // namespace orvane
