#include "logs/console_handler.h"

#include <mutex>

#include "utils/time_stamps.h"

namespace orvane {
namespace {

// Both loggers usually share one standard output; one lock keeps their lines whole. Never
// destroyed: threads may still log while the process ends.
std::mutex& console_mutex() {
  static auto* const mutex = new std::mutex;
  return *mutex;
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
