#include <time.h>

#include <chrono>

#include "platform/local_time.h"

namespace orvane::platform {

// gmtime_s takes only moments from 1970 to 3000 and leaves every field at -1 for the others. UTC's
// calendar needs nothing of the system: the proleptic Gregorian calendar of <chrono> gives the
// fields of every moment, as gmtime_r does on POSIX.
std::tm utc_calendar_time(std::time_t t) {
  using namespace std::chrono;
  const sys_seconds moment{seconds(t)};
  const sys_days day = floor<days>(moment);
  const year_month_day date{day};
  const hh_mm_ss time{moment - day};
  std::tm tm{};
  tm.tm_year = static_cast<int>(date.year()) - 1900;
  tm.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  tm.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
  tm.tm_hour = static_cast<int>(time.hours().count());
  tm.tm_min = static_cast<int>(time.minutes().count());
  tm.tm_sec = static_cast<int>(time.seconds().count());
  tm.tm_wday = static_cast<int>(weekday(day).c_encoding());
  tm.tm_yday = static_cast<int>((day - sys_days(date.year() / January / 1)).count());
  return tm;
}

std::tm local_calendar_time(std::time_t t) {
  std::tm tm{};
  localtime_s(&tm, &t);
  return tm;
}

}  // namespace orvane::platform
