#pragma once

// Calendar fields of a moment, in UTC or in the local time zone of the system, thread-safe (the
// standard gmtime and localtime share one buffer).

#include <ctime>

namespace orvane::platform {

std::tm utc_calendar_time(std::time_t t);
std::tm local_calendar_time(std::time_t t);

}  // namespace orvane::platform
