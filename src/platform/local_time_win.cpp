#include <time.h>

#include "platform/local_time.h"

namespace orvane::platform {

std::tm utc_calendar_time(std::time_t t) {
  std::tm tm{};
  gmtime_s(&tm, &t);
  return tm;
}

std::tm local_calendar_time(std::time_t t) {
  std::tm tm{};
  localtime_s(&tm, &t);
  return tm;
}

}  // namespace orvane::platform
