#pragma once

// The stand-in Outlook ("Outlook.Application", model "outlook").
//
// Instance state: {"id", "name" (default "Outlook"), "profile" (the MAPI profile it is logged on
//                  to; default: the instance id),
//                  "active_window": null or absent (none) |
//                    {"class": 35 (an item window: "item" is the id of its CurrentItem; null or
//                                  absent: none),
//                             34 (the main window: "inline_response", the id of the reply being
//                                  written in the reading pane; "selection", ids in order),
//                             any other number (a window of that class), "faults"},
//                  "folders": [{"id", "name", "default" (Outlook's default folder number:
//                               5 Sent Mail, 9 Calendar, 6 Inbox, 16 Drafts), "items": [...],
//                               "faults"}]}
// Item state:     {"id" (default: "entry_id"), "class" (default 43, a mail item; 26 an
//                  appointment; 53 to 57 meeting responses), "entry_id" (absent or "": never
//                  saved), "subject", "conversation_id", "conversation_topic", "sent_on",
//                  "start", "end" (date-times, {"$datetime": "2026-03-05T09:00:00"}, a wall-clock
//                  reading), "duration" (minutes), "location", "is_recurring", "meeting_status",
//                  "response_status", "last_modification_time", "attachments": [file names],
//                  "missing": [member names the item does not have], "faults";
//                  read only through the mail library (redemption_app.h): "body", "sender"
//                  {"name", "smtp_address", "email_address", "address"} (null: none),
//                  "recipients" [{"type", "name", "smtp_address", "email_address", "address"}],
//                  "organizer", "required_attendees", "optional_attendees"}
//
// Items.Restrict parses the filter it is given: conditions "[Member] op 'dd Mon yyyy hh:mm AM'"
// (op one of >=, <=, >, <, =, <>) joined by AND, compared with the items' wall-clock readings; an
// item without the member never matches; a condition of any other form fails.

#include <memory>
#include <string>

#include "platform/standin/automation_model.h"

namespace orvane::standin {

inline constexpr const char* OUTLOOK_APP_MODEL = "outlook";
inline constexpr const char* OUTLOOK_APP_PROG_ID = "Outlook.Application";

std::shared_ptr<const AppModel> make_outlook_app_model();

namespace outlook {

// The running instance of an Outlook state logged on to `profile`, or null.
const Json* instance_for_profile(const Json& state, const std::string& profile);
// The item of any folder of the instance whose "entry_id" is `entry_id` (not empty), or null.
const Json* item_by_entry_id(const Json& instance, const std::string& entry_id);
// A text, bool or number member of a state node as a value; empty when it is missing.
AutoValue member_value(const Json& node, const char* key);

}  // namespace outlook

}  // namespace orvane::standin
