// Temporary; the time-stamp unit replaces this file.
#include "utils/time_stamps.h"

#include <ctime>
#include <stdexcept>

namespace orvane {
std::string utc_stamp(SysTime t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}
std::string local_date(SysTime t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}
SysTime parse_iso8601(std::string_view text) {
  std::tm tm{};
  std::string s(text);
  if (!strptime(s.c_str(), "%Y-%m-%dT%H:%M:%S", &tm)) throw std::invalid_argument("bad time: " + s);
  return std::chrono::system_clock::from_time_t(timegm(&tm));
}
}  // namespace orvane
