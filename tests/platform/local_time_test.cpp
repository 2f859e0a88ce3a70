#include "platform/local_time.h"

#include <gtest/gtest.h>

#include <ctime>

#include "support/scoped_env.h"

namespace orvane {
namespace {

bool same_fields(const std::tm& a, const std::tm& b) {
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
         a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec &&
         a.tm_wday == b.tm_wday && a.tm_yday == b.tm_yday;
}

TEST(LocalTime, LocalFieldsFollowTheZoneUtcFieldsDoNot) {
  // 2026-01-05T23:30:00Z: an offset moves the local date across midnight either way.
  const std::time_t t = 1767655800;
  const std::tm utc = platform::utc_calendar_time(t);
  EXPECT_EQ(utc.tm_year, 126);
  EXPECT_EQ(utc.tm_mon, 0);
  EXPECT_EQ(utc.tm_mday, 5);
  EXPECT_EQ(utc.tm_hour, 23);
  EXPECT_EQ(utc.tm_min, 30);

  struct Case {
    const char* tz;
    long offset_seconds;  // local minus UTC
  } cases[] = {{"UTC0", 0}, {"EST5", -5 * 3600}, {"IST-5:30", 5 * 3600 + 1800}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    test::ScopedEnv zone("TZ", c.tz);
    ::tzset();
    EXPECT_TRUE(same_fields(platform::local_calendar_time(t),
                            platform::utc_calendar_time(t + c.offset_seconds)));
    EXPECT_TRUE(same_fields(platform::utc_calendar_time(t), utc));
  }
  ::tzset();
}

}  // namespace
}  // namespace orvane
