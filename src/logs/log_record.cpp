#include "logs/log_record.h"

#include <typeinfo>

#include "utils/type_name.h"

#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#define ORVANE_HAVE_CXXABI 1
#endif

namespace orvane {

const char* level_name(LogLevel level) {
  switch (level) {
    case LogLevel::debug:
      return "DEBUG";
    case LogLevel::info:
      return "INFO";
    case LogLevel::warning:
      return "WARNING";
    case LogLevel::error:
      return "ERROR";
  }
  return "INFO";
}

const char* level_status(LogLevel level) {
  switch (level) {
    case LogLevel::debug:
      return "debug";
    case LogLevel::info:
      return "info";
    case LogLevel::warning:
      return "warning";
    case LogLevel::error:
      return "error";
  }
  return "info";
}

ExceptionInfo describe_exception(const std::exception_ptr& exception) {
  ExceptionInfo info;
  try {
    std::rethrow_exception(exception);
  } catch (const std::exception& e) {
    info.kind = readable_type_name(typeid(e));
    const char* what = e.what();
    info.stack = (what && *what) ? info.kind + ": " + what : info.kind;
  } catch (...) {
#ifdef ORVANE_HAVE_CXXABI
    if (const std::type_info* type = abi::__cxa_current_exception_type()) {
      info.kind = readable_type_name(*type);
    }
#endif
    info.stack = info.kind.empty() ? "unknown exception" : info.kind;
  }
  return info;
}

}  // namespace orvane
