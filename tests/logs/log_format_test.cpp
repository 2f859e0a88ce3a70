#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logs/custom_logger.h"
#include "logs/log_format.h"

namespace orvane {
namespace {

// What the C library prints for the same format and arguments: the reference for every case
// whose argument types are the ones printf expects. std::string and std::string_view go in as
// C strings, the way log lines were filled before.
const std::string& c_value(const std::string& s) {
  return s;
}
std::string c_value(std::string_view s) {
  return std::string(s);
}
template <class T>
const T& c_value(const T& v) {
  return v;
}
const char* c_arg(const std::string& s) {
  return s.c_str();
}
template <class T>
const T& c_arg(const T& v) {
  return v;
}

template <class... A>
std::string c_printf(const char* fmt, const A&... args) {
  const int n = std::snprintf(nullptr, 0, fmt, c_arg(c_value(args))...);
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), fmt, c_arg(c_value(args))...);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

struct Row {
  std::string format;
  std::string got;
  std::string expected;
  std::optional<std::string> libc;  // absent where the argument type is not printf's own
};

// A case printf itself can be asked about.
template <class... A>
Row as_printf(std::string expected, LogFormat<std::type_identity_t<A>...> fmt, const A&... args) {
  return {std::string(fmt.text()), log_detail::format_printf<A...>(fmt, args...),
          std::move(expected), c_printf(std::string(fmt.text()).c_str(), args...)};
}

// A case where the argument's own type decides and printf would need a cast or another letter.
template <class... A>
Row own_rule(std::string expected, LogFormat<std::type_identity_t<A>...> fmt, const A&... args) {
  return {std::string(fmt.text()), log_detail::format_printf<A...>(fmt, args...),
          std::move(expected), std::nullopt};
}

void expect_rows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    EXPECT_EQ(row.got, row.expected) << "format: " << row.format;
#ifndef _WIN32  // the MinGW runtime is the one that misprints; glibc is the reference
    if (row.libc) {
      EXPECT_EQ(*row.libc, row.expected) << "printf disagrees for: " << row.format;
    }
#endif
  }
}

TEST(LogFormat, TextConversions) {
  const char* const null_text = nullptr;
  const char buffer[8] = {'a', 'b', '\0', 'z', 'z', 'z', 'z', 'z'};
  expect_rows({
      as_printf("Invalid process_name: WINWORD.EXE", "Invalid process_name: %s",
                std::string("WINWORD.EXE")),
      as_printf("Error reading content from Word.Application: busy",
                "Error reading content from %s: %s", "Word.Application", "busy"),
      as_printf("view=chrome.exe", "view=%s", std::string_view("chrome.exe!", 10)),
      as_printf("[ab]", "[%s]", buffer),
      as_printf("[(null)]", "[%s]", null_text),
      as_printf("[abc]", "[%.3s]", "abcdef"),
      as_printf("[ab    ]", "[%-6s]", "ab"),
      as_printf("[    ab]", "[%6s]", std::string("ab")),
      as_printf("[a]", "[%s]", std::string("a\0b", 3)),
      as_printf("[x] [  y] [z  ] [A]", "[%c] [%3c] [%-3c] [%c]", 'x', 'y', 'z', 65),
      as_printf(std::string("[\0]", 3), "[%c]", '\0'),
  });
}

TEST(LogFormat, IntegerConversions) {
  expect_rows({
      as_printf("Auth error detected (status 401), attempting token refresh",
                "Auth error detected (status %d), attempting token refresh", 401),
      as_printf("0 -42 7", "%d %d %i", 0, -42, 7),
      as_printf("[   42] [42   ] [-0042] [+5] [ 5]", "[%5d] [%-5d] [%05d] [%+d] [% d]", 42, 42, -42,
                5, 5),
      as_printf("[007] [] [-007]", "[%.3d] [%.0d] [%.3d]", 7, 0, -7),
      as_printf("[  007]", "[%05.3d]", 7),
      as_printf("09:05:02.047 2024", "%02d:%02d:%02d.%03d %04d", 9, 5, 2, 47, 2024),
      as_printf("1234567890123 -9223372036854775808", "%ld %lld", 1234567890123L, LLONG_MIN),
      as_printf("entry_id too long: 1001 characters (max 1000)",
                "entry_id too long: %zu characters (max 1000)", std::size_t{1001}),
      as_printf("18446744073709551615 4000000000 03 05", "%zu %u %02u %02ld", SIZE_MAX, 4000000000U,
                3U, 5L),
      as_printf("-3 255", "%hd %hhu", static_cast<short>(-3), static_cast<unsigned char>(255)),
      as_printf("ff FF 0xff 0XFF 0 0000beef", "%x %X %#x %#X %#x %08x", 255, 255, 255, 255, 0,
                0xbeef),
      as_printf("10 010 0", "%o %#o %#o", 8, 8, 0),
      as_printf("ffffffff ffffffffffffffff", "%x %llx", -1, -1LL),
      as_printf("100% of 3, %d", "100%% of %d, %%d", 3),
  });
}

TEST(LogFormat, FloatingConversions) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  expect_rows({
      as_printf("Refresh token expires in 2.5 hours", "Refresh token expires in %.1f hours", 2.5),
      as_printf("COM response: app=word action=get_content elapsed=0.125s success=True",
                "COM response: app=%s action=%s elapsed=%.3fs success=True", "word",
                std::string("get_content"), 0.125),
      as_printf("3.141590 2.2 0.1 1.000 2", "%f %.1f %.1f %.3f %.0f", 3.14159, 2.25, 0.05, 1.0005,
                2.5),
      as_printf("[03.14] [  -1.500] [1.50    ] [+1.50] [-03.14]",
                "[%05.2f] [%8.3f] [%-8.2f] [%+.2f] [%06.2f]", 3.14159, -1.5, 1.5, 1.5, -3.14159),
      as_printf("-0.000000 -0.00 1.5", "%f %.2f %.1f", -0.0, -0.001, 1.5F),
      as_printf("1.234568e+04 1.230000E-04 9.99e+00 1e+300", "%e %E %.2e %.0e", 12345.678, 0.000123,
                9.994, 1e300),
      as_printf("0.0001 1.23457e+08 1E-10 0.10000000000000001 100000 2e+01",
                "%g %g %G %.17g %g %.0g", 0.0001, 123456789.0, 1e-10, 0.1, 100000.0, 15.0),
      as_printf("100000000000000000000.000000", "%f", 1e20),
      as_printf("inf INF -inf [  nan] [  inf]", "%f %F %e [%5.1f] [%05f]", inf, inf, -inf, nan,
                inf),
  });
}

TEST(LogFormat, PointerConversion) {
  int target = 0;
  const Row row = as_printf("", "%p", static_cast<const void*>(&target));
  ASSERT_TRUE(row.libc);
#ifndef _WIN32
  EXPECT_EQ(row.got, *row.libc);
#endif
  EXPECT_EQ(row.got.rfind("0x", 0), 0U) << row.got;
  expect_rows({as_printf("[(nil)] [   (nil)]", "[%p] [%8p]", static_cast<void*>(nullptr),
                         static_cast<void*>(nullptr))});
}

// Integers print as the value of their own type, whatever the length modifier says: the same
// text on every C runtime, and no cast needed at the call site.
TEST(LogFormat, IntegerWidthComesFromTheArgument) {
  expect_rows({
      own_rule("Offline queue: flushing 3 entries", "Offline queue: flushing %d entries",
               std::size_t{3}),
      own_rule("18446744073709551615 4000000000", "%d %d", SIZE_MAX, 4000000000U),
      own_rule("-5 5 7", "%lld %zu %d", -5, 5, static_cast<std::int8_t>(7)),
      own_rule("ffff ff 65535", "%x %x %u", static_cast<short>(-1), static_cast<std::int8_t>(-1),
               static_cast<unsigned short>(65535)),
      own_rule("Closed word entry doc-1 (42 s)", "Closed %s entry %s (%lld s)",
               std::string_view("word"), "doc-1", 42LL),
  });
}

class RecordingLogger final : public Logger {
 public:
  const std::string& name() const override { return name_; }
  bool enabled(LogLevel level) const override { return level >= LogLevel::info; }
  void log(LogLevel level, std::string message, std::exception_ptr exception) override {
    lines.push_back({level, std::move(message), exception != nullptr});
  }

  struct Line {
    LogLevel level;
    std::string message;
    bool has_exception;
    bool operator==(const Line&) const = default;
  };
  std::vector<Line> lines;

 private:
  std::string name_ = "app";
};

// Text without arguments is a finished message: a '%' in it is never read as a conversion,
// whether it is a literal or a text built at run time.
TEST(LogFormat, MessagesWithoutArgumentsAreLoggedAsTheyAre) {
  RecordingLogger log;
  const std::string built = std::string("Progress: 50%") + "s done %d";
  log.info("100% of nothing");
  log.warning("%d %s %");
  log.error(built);
  log.info(std::string_view(built).substr(0, 13));
  log.debug("below the threshold");
  EXPECT_EQ(log.lines, (std::vector<RecordingLogger::Line>{
                           {LogLevel::info, "100% of nothing", false},
                           {LogLevel::warning, "%d %s %", false},
                           {LogLevel::error, "Progress: 50%s done %d", false},
                           {LogLevel::info, "Progress: 50%", false},
                       }));
}

TEST(LogFormat, LoggerFillsFormatsAndAttachesTheException) {
  RecordingLogger log;
  log.warning("Tracker %s did not stop within %d s", std::string("WINWORD.EXE"), 5);
  try {
    throw std::runtime_error("boom");
  } catch (const std::exception& e) {
    log.exception("Error in log_entry: %s", e.what());
    log.exception("Call stack of the failed 100% step");
  }
  log.debug("dropped %d", 1);
  EXPECT_EQ(log.lines,
            (std::vector<RecordingLogger::Line>{
                {LogLevel::warning, "Tracker WINWORD.EXE did not stop within 5 s", false},
                {LogLevel::error, "Error in log_entry: boom", true},
                {LogLevel::error, "Call stack of the failed 100% step", true},
            }));
}

}  // namespace
}  // namespace orvane
