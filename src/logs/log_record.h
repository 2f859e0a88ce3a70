#pragma once

#include <exception>
#include <optional>
#include <string>

#include "utils/clock.h"

namespace orvane {

enum class LogLevel { debug = 10, info = 20, warning = 30, error = 40 };

// What a record carries about an attached exception. C++ exceptions have no frames, so the stack
// description is the exception's type and message, as an uncaught exception reports them.
struct ExceptionInfo {
  std::string kind;   // the exception's type name; empty when the type cannot be named
  std::string stack;  // "<type>: <what()>", or the type alone when there is no message
};

// One log record, fixed at the moment of logging.
struct LogRecord {
  LogLevel level = LogLevel::info;
  std::string logger_name;
  std::string message;  // placeholders already filled
  std::string user_id;  // stamped by UserIDFilter
  SysTime created{};
  std::optional<ExceptionInfo> exception;
};

// "DEBUG", "INFO", "WARNING", "ERROR".
const char* level_name(LogLevel level);
// "debug", "info", "warning", "error".
const char* level_status(LogLevel level);

// Describes a thrown exception: its demangled type name and its message. Never throws for a
// non-null pointer.
ExceptionInfo describe_exception(const std::exception_ptr& exception);

}  // namespace orvane
