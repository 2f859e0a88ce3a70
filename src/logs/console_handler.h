#pragma once

#include <ostream>
#include <string>

#include "logs/log_record.h"

namespace orvane {

// Writes records to the console of a development run, one whole line per record (followed by the
// exception's description when the record carries one). Console text is not masked.
class ConsoleHandler {
 public:
  enum class Format {
    normal,  // INFO - app - Starting tracking...
    debug,   // 09:15:02.347 INFO [app] Starting tracking...
  };

  ConsoleHandler(std::ostream& out, Format format) : out_(out), format_(format) {}

  void handle(const LogRecord& record);

  // The complete text written for one record, line ends included.
  static std::string format_record(const LogRecord& record, Format format);

 private:
  std::ostream& out_;
  Format format_;
};

}  // namespace orvane
