#pragma once

// The stand-in mail library Redemption ("Redemption.RDOSession", model "redemption"): a MAPI
// session of its own that reads the messages of the stand-in Outlook's store (outlook_app.h).
// Without its state file the library is not installed: creating a session fails with
// "Invalid class string".
//
// File state: {"version": 1, "on_create", "faults", "instances": [...]}; every CoCreateInstance
// adds an instance (or hands out the running one with "on_create": "active_instance").
// Instance state: {"id", "profile_name" (written when MAPIOBJECT is assigned; absent: not logged
//                  on), "faults"}
//
// | object | members |
// | RDOSession | MAPIOBJECT (assign Outlook's NameSpace.MAPIOBJECT to log on to its profile),
//                LoggedOn, ProfileName, GetMessageFromID(entry_id) |
// | RDOMail / RDOAppointmentItem | EntryID, Subject, Body, Sender, Recipients; appointments also
//                Organizer, RequiredAttendees, OptionalAttendees |
// | RDOAddressEntry | Name, SMTPAddress, EmailAddress, Address |
// | RDORecipients / RDORecipient | Count, Item(index), enumeration / Type, Name, SMTPAddress,
//                EmailAddress, Address |
//
// Messages are looked up in the running Outlook instance logged on to the session's profile, at
// every call; faults go in this file's instance or file "faults" ("RDOMail.Body").

#include <memory>

#include "platform/standin/automation_model.h"

namespace orvane::standin {

inline constexpr const char* REDEMPTION_APP_MODEL = "redemption";
inline constexpr const char* REDEMPTION_APP_PROG_ID = "Redemption.RDOSession";

std::shared_ptr<const AppModel> make_redemption_app_model();

}  // namespace orvane::standin
