#include "utils/time_stamps.h"

#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "platform/local_time.h"

namespace orvane {
namespace {

std::time_t whole_seconds(SysTime t) {
  // Floor, not truncation: a time just before a second boundary belongs to the earlier second.
  return std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
}

// A small cursor over the text of an ISO 8601 time; every read fails with std::invalid_argument.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  [[noreturn]] void fail() const {
    throw std::invalid_argument("not an ISO 8601 time: \"" + std::string(text_) + "\"");
  }
  bool at_end() const { return pos_ == text_.size(); }
  char peek() const { return at_end() ? '\0' : text_[pos_]; }
  bool accept(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  void expect(char c) {
    if (!accept(c)) fail();
  }
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }
  int digits(int count) {
    int v = 0;
    for (int k = 0; k < count; ++k) {
      if (!is_digit(peek())) fail();
      v = v * 10 + (text_[pos_++] - '0');
    }
    return v;
  }
  // The digits of a decimal fraction, as nanoseconds; digits beyond the ninth are read and dropped.
  long long fraction_ns() {
    if (!is_digit(peek())) fail();
    long long ns = 0;
    int count = 0;
    while (is_digit(peek())) {
      if (count < 9) {
        ns = ns * 10 + (text_[pos_] - '0');
        ++count;
      }
      ++pos_;
    }
    for (; count < 9; ++count) ns *= 10;
    return ns;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::string utc_stamp(SysTime t) {
  const std::tm tm = platform::utc_calendar_time(whole_seconds(t));
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::string local_date(SysTime t) {
  const std::tm tm = platform::local_calendar_time(whole_seconds(t));
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

std::string local_clock_time(SysTime t) {
  using namespace std::chrono;
  const auto millis = duration_cast<milliseconds>(t - floor<seconds>(t)).count();
  const std::tm tm = platform::local_calendar_time(whole_seconds(t));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(millis));
  return buf;
}

// Accepted: YYYY-MM-DD, "T" (or "t" or a blank), HH:MM with optional :SS and an optional fraction
// ("." or ","), then nothing (UTC), "Z"/"z", or an offset +HH:MM, +HHMM or +HH (or "-").
SysTime parse_iso8601(std::string_view text) {
  using namespace std::chrono;
  Reader in(text);
  const int year = in.digits(4);
  in.expect('-');
  const int month = in.digits(2);
  in.expect('-');
  const int day = in.digits(2);
  if (!(in.accept('T') || in.accept('t') || in.accept(' '))) in.fail();
  const int hour = in.digits(2);
  in.expect(':');
  const int minute = in.digits(2);
  int second = 0;
  long long ns = 0;
  if (in.accept(':')) {
    second = in.digits(2);
    if (in.accept('.') || in.accept(',')) ns = in.fraction_ns();
  }
  int offset_minutes = 0;
  const bool utc_marker = in.accept('Z') || in.accept('z');
  if (!utc_marker && (in.peek() == '+' || in.peek() == '-')) {
    const int sign = in.accept('-') ? -1 : 1;
    in.accept('+');
    const int oh = in.digits(2);
    int om = 0;
    if (in.accept(':')) {
      om = in.digits(2);
    } else if (Reader::is_digit(in.peek())) {
      om = in.digits(2);
    }
    if (oh > 23 || om > 59) in.fail();
    offset_minutes = sign * (oh * 60 + om);
  }
  if (!in.at_end()) in.fail();

  const year_month_day ymd{std::chrono::year{year},
                           std::chrono::month{static_cast<unsigned>(month)},
                           std::chrono::day{static_cast<unsigned>(day)}};
  if (!ymd.ok() || hour > 23 || minute > 59 || second > 59) in.fail();

  const auto local = sys_days(ymd) + hours(hour) + minutes(minute) + seconds(second) +
                     nanoseconds(ns) - minutes(offset_minutes);
  return time_point_cast<system_clock::duration>(floor<system_clock::duration>(local));
}

std::chrono::local_seconds local_wall_time(SysTime t) {
  using namespace std::chrono;
  const std::tm tm = platform::local_calendar_time(whole_seconds(t));
  const year_month_day ymd{year{tm.tm_year + 1900}, month{static_cast<unsigned>(tm.tm_mon + 1)},
                           day{static_cast<unsigned>(tm.tm_mday)}};
  return local_days(ymd) + hours(tm.tm_hour) + minutes(tm.tm_min) + seconds(tm.tm_sec);
}

SysTime local_wall_to_utc(std::chrono::local_seconds wall) {
  using namespace std::chrono;
  const sys_seconds as_if_utc{wall.time_since_epoch()};
  // The zone's offsets a day either side of the reading; zones change at most once in that span.
  const auto offset_at = [](sys_seconds t) {
    return local_wall_time(t).time_since_epoch() - t.time_since_epoch();
  };
  const sys_seconds before = as_if_utc - offset_at(as_if_utc - days(1));
  const sys_seconds after = as_if_utc - offset_at(as_if_utc + days(1));
  const bool before_fits = local_wall_time(before) == wall;
  const bool after_fits = local_wall_time(after) == wall;
  if (before_fits && after_fits) return std::min(before, after);
  if (after_fits) return after;
  // Also a reading in the skipped hour: the offset before the change.
  return before;
}

}  // namespace orvane
