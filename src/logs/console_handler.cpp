#include "logs/console_handler.h"

#include <cstdio>
#include <ctime>
#include <mutex>

namespace orvane {
namespace {

// Both loggers usually share one standard output; one lock keeps their lines whole.
std::mutex& console_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::string local_clock_time(SysTime t) {
  using namespace std::chrono;
  const auto whole = floor<seconds>(t);
  const auto millis = duration_cast<milliseconds>(t - whole).count();
  const std::time_t tt = system_clock::to_time_t(whole);
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &tt);
#else
  localtime_r(&tt, &tm);
#endif
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(millis));
  return buf;
}

}  // namespace

std::string ConsoleHandler::format_record(const LogRecord& record, Format format) {
  std::string text;
  if (format == Format::debug) {
    text = local_clock_time(record.created) + " " + level_name(record.level) + " [" +
           record.logger_name + "] " + record.message;
  } else {
    text =
        std::string(level_name(record.level)) + " - " + record.logger_name + " - " + record.message;
  }
  text += '\n';
  if (record.exception) {
    text += record.exception->stack;
    text += '\n';
  }
  return text;
}

void ConsoleHandler::handle(const LogRecord& record) {
  const std::string text = format_record(record, format_);
  std::lock_guard lock(console_mutex());
  out_ << text << std::flush;
}

}  // namespace orvane
