#include "app/com_handlers/outlook_com_handler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "utils/ascii_case.h"
#include "utils/text_folding.h"
#include "utils/time_stamps.h"

namespace orvane {
namespace {

using std::chrono::local_seconds;

// What late binding reports for a member the object does not have.
constexpr std::int32_t DISP_E_UNKNOWNNAME = static_cast<std::int32_t>(0x80020006);

// A member the object does not have is empty; every other failure propagates.
AutoValue member_or_empty(const AutoValue& object, const char* name) {
  try {
    return object.get(name);
  } catch (const AutomationError& e) {
    if (e.code() == DISP_E_UNKNOWNNAME) return {};
    throw;
  }
}

std::string text_of(const AutoValue& v) {
  if (v.is_empty()) return {};
  if (v.kind() == AutoValue::Kind::text) return v.as_text();
  return v.describe();
}

std::string text_member(const AutoValue& object, const char* name) {
  return text_of(member_or_empty(object, name));
}

// The first `limit` code points of UTF-8 text.
std::string first_characters(std::string text, std::size_t limit) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (count++ == limit) {
      text.resize(i);
      break;
    }
  }
  return text;
}

// Redemption's address of a sender or recipient: the first of its three address members that
// is not empty.
std::string address_of(const AutoValue& entry) {
  for (const char* name : {"SMTPAddress", "EmailAddress", "Address"}) {
    std::string address = text_member(entry, name);
    if (!address.empty()) return address;
  }
  return {};
}

std::string utc_date(SysTime t) {
  return utc_stamp(t).substr(0, 10);
}

// YYYY-MM-DD of a local day.
std::string date_text(std::chrono::local_days day) {
  const std::chrono::year_month_day ymd{day};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return buf;
}

SysTime utc_of(const AutoValue& v) {
  return OutlookComHandler::_com_datetime_to_utc(v.as_date_time());
}

}  // namespace

double get_event_duration(long long second_duration) {
  const double tenths = std::ceil(static_cast<double>(second_duration) / 60.0 / 6.0);
  return std::max(0.1, std::round(tenths * 6.0 / 60.0 * 10.0) / 10.0);
}

OutlookComHandler::OutlookComHandler(AutomationRuntime& runtime, Logger& log, const Clock& clock)
    : BaseComHandler(OUTLOOK_PROG_ID, {}, false, runtime, log), clock_(clock) {}

std::optional<Json> OutlookComHandler::call(const std::string& action, const Json& args) {
  if (action != "get_sent_emails" && action != "get_calendar_events")
    return BaseComHandler::call(action, args);
  if (!(args.is_null() || (args.is_object() && args.empty())))
    throw std::invalid_argument(action + "() takes no arguments");
  Json records = Json::array();
  if (action == "get_sent_emails") {
    for (const OutlookEntry& entry : get_sent_emails()) records.push_back(entry.to_json());
  } else {
    for (const MeetingProps& meeting : get_calendar_events()) records.push_back(meeting.to_json());
  }
  return records;
}

// ---- finding and reading the item -----------------------------------------------------------

AutoObject OutlookComHandler::_get_active_object() {
  AutoValue window;
  try {
    window = application_object.call("ActiveWindow");
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("Error getting active Outlook window: ") + e.what());
  }
  if (!window.is_object()) throw std::runtime_error("No active window detected in Outlook.");

  const std::int64_t window_class = window.get("Class").as_int();
  if (window_class == OL_INSPECTOR) {
    const AutoValue item = window.get("CurrentItem");
    if (!item.is_object()) return {};
    const std::int64_t item_class = item.get("Class").as_int();
    if (item_class != OL_MAIL)
      throw std::runtime_error("Current item class: " + std::to_string(item_class));
    return item.as_object();
  }
  if (window_class == OL_EXPLORER) {
    // A reply being written in the reading pane comes first; any selected item is read as mail.
    const AutoValue inline_response = window.get("ActiveInlineResponse");
    if (inline_response.is_object()) return inline_response.as_object();
    const AutoValue selection = window.get("Selection");
    if (selection.get("Count").as_int() > 0) {
      const AutoValue first = selection.call("Item", {AutoValue(1)});
      if (first.is_object()) return first.as_object();
    }
    throw std::runtime_error("No email selected in explorer.");
  }
  throw std::runtime_error("Active Outlook window has class: " + std::to_string(window_class));
}

std::optional<Json> OutlookComHandler::_read_active_object(const AutoObject& item) {
  return _read_email(item).to_json();
}

EmailProps OutlookComHandler::_read_email(const AutoObject& item) {
  EmailProps props;
  Sender sender;
  try {
    sender = _get_safe_sender_info(item);
  } catch (const std::exception& e) {
    log().error("Error getting email sender: %s", e.what());
  }
  try {
    props.email_subject = text_member(item, "Subject");
    props.email_id = text_member(item, "EntryID");
    props.conversation_id = text_member(item, "ConversationID");
    props.conversation_topic = text_member(item, "ConversationTopic");
    props.content = _get_safe_body(item);
    props.sender = sender;
    props.recipients = _get_safe_recipients(item);
    props.folder = text_member(member_or_empty(item, "Parent"), "Name");
    props.attachments = _get_attachments(member_or_empty(item, "Attachments"));
  } catch (const std::exception& e) {
    std::string item_class;
    try {
      item_class = text_member(item, "Class");
    } catch (const std::exception&) {
    }
    log().error("Error getting properties from mail item with class %s: %s", item_class, e.what());
  }
  return props;
}

// ---- Redemption -----------------------------------------------------------------------------

void OutlookComHandler::_ensure_redemption() {
  if (redemption_set_up_) return;
  if (!application_object) return;
  try {
    AutoObject session = runtime().create_object(REDEMPTION_PROG_ID);
    if (!session) throw AutomationError("CoCreateInstance returned an empty object");
    // The session logs on to the profile Outlook already uses, without a prompt of its own.
    const AutoValue ns = application_object.call("GetNamespace", {AutoValue("MAPI")});
    session.put("MAPIOBJECT", ns.get("MAPIOBJECT"));
    redemption_session_ = session;
  } catch (const std::exception& e) {
    redemption_session_ = {};
    log().error("Failed to initialize Redemption. Install from %s. Error: %s",
                REDEMPTION_DOWNLOAD_URL, e.what());
  }
  // Tried once per worker: a missing library is reported once, not at every read.
  redemption_set_up_ = true;
}

AutoValue OutlookComHandler::redemption_message(const AutoObject& item) {
  _ensure_redemption();
  if (!redemption_session_) return {};
  const std::string entry_id = text_member(item, "EntryID");
  if (entry_id.empty()) return {};  // never saved: Redemption cannot find it
  return redemption_session_.call("GetMessageFromID", {AutoValue(entry_id)});
}

std::string OutlookComHandler::_get_safe_body(const AutoObject& item) {
  try {
    const AutoValue message = redemption_message(item);
    if (!message.is_object()) return {};
    return first_characters(text_of(message.get("Body")), MAX_CONTENT_LENGTH);
  } catch (const std::exception& e) {
    log().error("Error getting email body via Redemption: %s", e.what());
  }
  return {};
}

Sender OutlookComHandler::_get_safe_sender_info(const AutoObject& item) {
  try {
    const AutoValue message = redemption_message(item);
    if (!message.is_object()) return {};
    const AutoValue sender = message.get("Sender");
    Sender out;
    out.name = text_of(sender.get("Name"));
    out.email = address_of(sender);
    return out;
  } catch (const std::exception& e) {
    log().error("Error getting sender info via Redemption: %s", e.what());
  }
  return {};
}

std::vector<Recipient> OutlookComHandler::_get_safe_recipients(const AutoObject& item) {
  std::vector<Recipient> out;
  try {
    const AutoValue message = redemption_message(item);
    if (!message.is_object()) return out;
    for (const AutoValue& entry : message.get("Recipients").enumerate()) {
      Recipient r;
      r.type = static_cast<int>(entry.get("Type").as_int());
      r.name = text_of(entry.get("Name"));
      r.email = address_of(entry);
      out.push_back(std::move(r));
    }
  } catch (const std::exception& e) {
    log().error("Failed to get recipients via Redemption: %s", e.what());
  }
  return out;
}

OutlookComHandler::AppointmentInfo OutlookComHandler::_get_safe_appointment_info(
    const AutoObject& appointment) {
  try {
    const AutoValue message = redemption_message(appointment);
    if (!message.is_object()) return {};
    AppointmentInfo info;
    info.organizer = text_member(message, "Organizer");
    info.required_attendees = text_member(message, "RequiredAttendees");
    info.optional_attendees = text_member(message, "OptionalAttendees");
    info.body = first_characters(_clean_string(text_member(message, "Body")), MAX_CONTENT_LENGTH);
    return info;
  } catch (const std::exception& e) {
    log().error("Error getting appointment info via Redemption: %s", e.what());
  }
  return {};
}

std::vector<std::string> OutlookComHandler::_get_attachments(const AutoValue& attachments) {
  std::vector<std::string> names;
  if (attachments.is_empty()) return names;
  try {
    for (const AutoValue& attachment : attachments.enumerate())
      names.push_back(text_of(attachment.get("FileName")));
  } catch (const std::exception& e) {
    log().error("Failed to get attachments from Outlook object: %s", e.what());
  }
  return names;
}

// ---- text and time --------------------------------------------------------------------------

std::string OutlookComHandler::_clean_string(std::string_view text) {
  return fold_to_ascii(text);
}

SysTime OutlookComHandler::_com_datetime_to_utc(const AutoDateTime& value) {
  using namespace std::chrono;
  const local_seconds wall = floor<seconds>(value.wall);
  if (value.utc_offset) return sys_seconds(wall.time_since_epoch()) - *value.utc_offset;
  return local_wall_to_utc(wall);
}

std::string OutlookComHandler::restriction_time(local_seconds wall) {
  using namespace std::chrono;
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const local_days day = floor<days>(wall);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> clock_time{wall - day};
  const int hour = static_cast<int>(clock_time.hours().count());
  const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%02u %s %04d %02d:%02d %s", static_cast<unsigned>(ymd.day()),
                kMonths[static_cast<unsigned>(ymd.month()) - 1], static_cast<int>(ymd.year()),
                hour12, static_cast<int>(clock_time.minutes().count()), hour < 12 ? "AM" : "PM");
  return buf;
}

// ---- the sweeps -----------------------------------------------------------------------------

std::optional<OutlookComHandler::SweepWindow> OutlookComHandler::sweep_window(
    const std::optional<local_seconds>& last) {
  using namespace std::chrono;
  const local_seconds now = local_wall_time(clock_.now());
  if (last && now - *last < SWEEP_INTERVAL) return std::nullopt;
  if (!application_object) return std::nullopt;
  const local_days today = floor<days>(now);
  local_seconds start = last ? *last - SWEEP_OVERLAP : local_seconds(today);
  // Mail of yesterday is never reported, even from a window that began before midnight.
  start = std::max(start, local_seconds(today));
  return SweepWindow{now, start, today};
}

std::vector<OutlookEntry> OutlookComHandler::get_sent_emails() {
  const std::optional<SweepWindow> window = sweep_window(last_sent_sweep_);
  if (!window) return {};
  log().info("Sweeping Outlook sent inbox");
  std::vector<OutlookEntry> records;
  try {
    const AutoValue ns = application_object.call("GetNamespace", {AutoValue("MAPI")});
    const AutoValue folder = ns.call("GetDefaultFolder", {AutoValue(OL_FOLDER_SENT_MAIL)});
    const AutoValue items = folder.get("Items").call(
        "Restrict", {AutoValue("[SentOn] >= '" + restriction_time(window->start) + "'")});
    log().info("Got %d email results", static_cast<int>(items.get("Count").as_int()));
    const std::string today = date_text(window->today);
    for (const AutoValue& item : items.enumerate()) {
      try {
        if (item.get("Class").as_int() != OL_MAIL) continue;  // meeting responses, reports
        const SysTime sent = utc_of(item.get("SentOn"));
        if (local_date(sent) != today) continue;
        OutlookEntry entry(_read_email(item.as_object()), clock_);
        entry.entry_id =
            entry.conversation_id.empty() ? entry.email_subject : entry.conversation_id;
        entry.date = utc_date(sent);
        entry.start_time = utc_stamp(sent - std::chrono::seconds(SENT_EMAIL_SECONDS));
        entry.captured_at = utc_stamp(sent);
        entry.sent_on = utc_stamp(sent);
        entry.second_duration = SENT_EMAIL_SECONDS;
        entry.duration = 0.1;
        entry.from_sent_inbox = true;
        records.push_back(std::move(entry));
      } catch (const std::exception& e) {
        log().error("Error getting email from sent inbox: %s", e.what());
      }
    }
    last_sent_sweep_ = window->now;
  } catch (const std::exception& e) {
    log().error("Failed to sweep sent inbox: %s", e.what());
    return {};
  }
  return records;
}

MeetingProps OutlookComHandler::meeting_record(const AutoObject& appointment) {
  MeetingProps m(clock_);
  m.entry_id = text_member(appointment, "EntryID");
  m.meeting_id = m.entry_id;
  const SysTime start = utc_of(appointment.get("Start"));
  const SysTime end = utc_of(appointment.get("End"));
  m.date = utc_date(end);
  m.meeting_subject = text_member(appointment, "Subject");
  m.conversation_id = text_member(appointment, "ConversationID");
  m.conversation_topic = text_member(appointment, "ConversationTopic");
  AppointmentInfo info = _get_safe_appointment_info(appointment);
  m.organizer = std::move(info.organizer);
  m.required_attendees = std::move(info.required_attendees);
  m.optional_attendees = std::move(info.optional_attendees);
  m.content = std::move(info.body);
  m.recipients = _get_safe_recipients(appointment);
  m.start_time = utc_stamp(start);
  m.end_time = utc_stamp(end);
  m.second_duration = appointment.get("Duration").as_int() * 60;
  m.duration = get_event_duration(m.second_duration);
  m.location = text_member(appointment, "Location");
  m.attachments = _get_attachments(member_or_empty(appointment, "Attachments"));
  const AutoValue meeting_status = member_or_empty(appointment, "MeetingStatus");
  m.meeting_status = meeting_status.is_empty() ? -1 : static_cast<int>(meeting_status.as_int());
  const AutoValue response_status = member_or_empty(appointment, "ResponseStatus");
  m.response_status = response_status.is_empty() ? -1 : static_cast<int>(response_status.as_int());
  const AutoValue modified = member_or_empty(appointment, "LastModificationTime");
  m.last_modification = modified.is_empty() ? std::string() : utc_stamp(utc_of(modified));
  const std::string location = to_lower_ascii(m.location);
  if (location.find(ZOOM_PATTERN) != std::string::npos)
    m.process_name = std::string(app_name_value(AppName::ZOOM));
  else if (location.find(TEAMS_PATTERN) != std::string::npos)
    m.process_name = std::string(app_name_value(AppName::TEAMS));
  m.captured_at = std::nullopt;
  return m;
}

std::vector<MeetingProps> OutlookComHandler::get_calendar_events() {
  using namespace std::chrono;
  const std::optional<SweepWindow> window = sweep_window(last_calendar_sweep_);
  if (!window) return {};
  log().info("Sweeping Outlook calendar");
  std::vector<MeetingProps> records;
  try {
    const local_seconds end = local_seconds(window->today + days(1)) - seconds(1);
    const std::string restriction = "[Start] >= '" + restriction_time(window->start) +
                                    "' AND [Start] <= '" + restriction_time(end) + "'";
    const AutoValue ns = application_object.call("GetNamespace", {AutoValue("MAPI")});
    const AutoValue folder = ns.call("GetDefaultFolder", {AutoValue(OL_FOLDER_CALENDAR)});
    const AutoValue items = folder.get("Items").call("Restrict", {AutoValue(restriction)});
    log().info("Got %d calendar results", static_cast<int>(items.get("Count").as_int()));
    for (const AutoValue& item : items.enumerate()) {
      try {
        if (member_or_empty(item, "IsRecurring").truthy()) continue;
        records.push_back(meeting_record(item.as_object()));
      } catch (const std::exception& e) {
        log().error("Error sweeping calendar: %s", e.what());
      }
    }
    last_calendar_sweep_ = window->now;
  } catch (const std::exception& e) {
    log().error("Error getting calendar items: %s", e.what());
    return {};
  }
  return records;
}

}  // namespace orvane
