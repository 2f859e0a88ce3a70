#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "utils/clock.h"

namespace orvane {

// UTC time to the second: "%Y-%m-%dT%H:%M:%SZ".
std::string utc_stamp(SysTime t);
// The local calendar date of t: YYYY-MM-DD.
std::string local_date(SysTime t);
// The local time of day of t to the millisecond: HH:MM:SS.mmm.
std::string local_clock_time(SysTime t);
// Reads an ISO 8601 time: YYYY-MM-DD, "T" (or a blank), HH:MM[:SS[.fraction]], then a trailing
// "Z" or an offset (+HH:MM, +HHMM, +HH) giving its zone; no zone means UTC. Throws
// std::invalid_argument when the text is not such a time or names an impossible date or time.
SysTime parse_iso8601(std::string_view text);

// The reading of this computer's wall clock at t, to the second (floored).
std::chrono::local_seconds local_wall_time(SysTime t);
// The moment at which this computer's wall clock reads `wall`. A reading that occurs twice (the
// hour repeated when daylight-saving time ends) or never (the hour skipped when it begins) takes
// the UTC offset that was in force before the change.
SysTime local_wall_to_utc(std::chrono::local_seconds wall);

}  // namespace orvane
