#include "utils/time_stamps.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace orvane {
namespace {

using namespace std::chrono;

SysTime at(int y, unsigned m, unsigned d, int hh, int mm, int ss) {
  return sys_days(year_month_day{year{y}, month{m}, day{d}}) + hours(hh) + minutes(mm) +
         seconds(ss);
}

TEST(UtcStamp, WholeSecondsInUtc) {
  EXPECT_EQ(utc_stamp(at(2026, 3, 2, 9, 15, 0)), "2026-03-02T09:15:00Z");
  EXPECT_EQ(utc_stamp(at(2026, 3, 2, 9, 15, 0) + milliseconds(999)), "2026-03-02T09:15:00Z");
  EXPECT_EQ(utc_stamp(at(1999, 12, 31, 23, 59, 59)), "1999-12-31T23:59:59Z");
  // Before the epoch the fraction still belongs to the earlier second.
  EXPECT_EQ(utc_stamp(at(1969, 12, 31, 23, 59, 59) + milliseconds(500)), "1969-12-31T23:59:59Z");
}

// The moment the local clock shows that calendar date and time.
SysTime local_at(int y, int m, int d, int hh, int mm, int ss = 0) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = m - 1;
  tm.tm_mday = d;
  tm.tm_hour = hh;
  tm.tm_min = mm;
  tm.tm_sec = ss;
  tm.tm_isdst = -1;
  return system_clock::from_time_t(std::mktime(&tm));
}

TEST(LocalDate, CalendarDateInTheLocalZone) {
  // A time built from local calendar fields must give back that local date.
  EXPECT_EQ(local_date(local_at(2026, 1, 5, 23, 30)), "2026-01-05");
  EXPECT_EQ(local_date(local_at(2026, 1, 5, 0, 10)), "2026-01-05");
}

TEST(LocalClockTime, LocalTimeOfDayToTheMillisecond) {
  const SysTime t = local_at(2026, 3, 2, 9, 5, 2);
  EXPECT_EQ(local_clock_time(t), "09:05:02.000");
  EXPECT_EQ(local_clock_time(t + milliseconds(7)), "09:05:02.007");
  // Fractions below a millisecond are dropped, never rounded into the next second.
  EXPECT_EQ(local_clock_time(t + microseconds(999'999)), "09:05:02.999");
}

struct ParseCase {
  const char* text;
  SysTime expected;
};

TEST(ParseIso8601, ZonesOffsetsAndFractions) {
  const SysTime base = at(2026, 3, 2, 9, 15, 0);
  const ParseCase cases[] = {
      {"2026-03-02T09:15:00Z", base},
      {"2026-03-02T09:15:00z", base},
      {"2026-03-02T09:15:00", base},  // no zone: UTC
      {"2026-03-02 09:15:00", base},
      {"2026-03-02T09:15", base},
      {"2026-03-02T11:15:00+02:00", base},
      {"2026-03-02T11:15:00+0200", base},
      {"2026-03-02T11:15:00+02", base},
      {"2026-03-02T04:45:00-04:30", base},
      {"2026-03-02T09:15:00+00:00", base},
      {"2026-03-02T09:15:00.250Z", base + milliseconds(250)},
      {"2026-03-02T09:15:00.123456+00:00", base + microseconds(123456)},
      {"2026-03-02T09:15:00,5", base + milliseconds(500)},
      {"2026-03-02T00:30:00+01:00", at(2026, 3, 1, 23, 30, 0)},
      {"2024-02-29T12:00:00Z", at(2024, 2, 29, 12, 0, 0)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_iso8601(c.text), c.expected) << c.text;
  }
}

TEST(ParseIso8601, RoundTripsAUtcStamp) {
  const SysTime t = at(2031, 7, 14, 18, 2, 33);
  EXPECT_EQ(parse_iso8601(utc_stamp(t)), t);
}

TEST(ParseIso8601, RejectsEverythingElse) {
  for (const char* text :
       {"", "not a time", "2026-03-02", "2026-3-2T09:15:00Z", "2026-03-02T09:15:00ZZ",
        "2026-03-02T09:15:00 Z", "2026-03-02T9:15:00", "2026-13-02T09:15:00Z",
        "2026-02-30T09:15:00Z", "2023-02-29T00:00:00Z", "2026-03-02T24:00:00Z",
        "2026-03-02T09:60:00Z", "2026-03-02T09:15:60Z", "2026-03-02T09:15:00+2",
        "2026-03-02T09:15:00+24:00", "2026-03-02T09:15:00.Z", "2026-03-02T09:15:00+02:00x",
        "2026-03-02X09:15:00", " 2026-03-02T09:15:00Z"}) {
    EXPECT_THROW(parse_iso8601(text), std::invalid_argument) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace orvane
