#pragma once

#include <cstdio>
#include <exception>
#include <string>
#include <type_traits>
#include <utility>

namespace orvane {

enum class LogLevel { debug = 10, info = 20, warning = 30, error = 40 };

namespace log_detail {
// printf-style arguments: std::string is passed as its C string, everything else as it is.
inline const char* printf_arg(const std::string& s) { return s.c_str(); }
template <class T>
  requires(std::is_arithmetic_v<T> || std::is_pointer_v<T> || std::is_enum_v<T>)
T printf_arg(T v) {
  return v;
}

template <class... A>
std::string format_printf(const char* fmt, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return fmt;
  } else {
    int n = std::snprintf(nullptr, 0, fmt, printf_arg(args)...);
    if (n < 0) return fmt;
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), fmt, printf_arg(args)...);
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
}
}  // namespace log_detail

// A named logger ("app" or "com_handler"). Messages are either pre-formatted or printf-style with
// their arguments; the text is fixed at the moment of logging. Logging never throws.
class Logger {
 public:
  virtual ~Logger() = default;

  virtual const std::string& name() const = 0;
  virtual bool enabled(LogLevel level) const = 0;
  // Emits one record; exception, when given, is attached as the record's exception information.
  virtual void log(LogLevel level, std::string message, std::exception_ptr exception = nullptr) = 0;

  template <class... A>
  void debug(const char* fmt, const A&... args) {
    emit(LogLevel::debug, nullptr, fmt, args...);
  }
  template <class... A>
  void info(const char* fmt, const A&... args) {
    emit(LogLevel::info, nullptr, fmt, args...);
  }
  template <class... A>
  void warning(const char* fmt, const A&... args) {
    emit(LogLevel::warning, nullptr, fmt, args...);
  }
  template <class... A>
  void error(const char* fmt, const A&... args) {
    emit(LogLevel::error, nullptr, fmt, args...);
  }
  // An error record with the exception being handled attached (call inside a catch block).
  template <class... A>
  void exception(const char* fmt, const A&... args) {
    emit(LogLevel::error, std::current_exception(), fmt, args...);
  }

 private:
  template <class... A>
  void emit(LogLevel level, std::exception_ptr exc, const char* fmt, const A&... args) {
    if (!enabled(level)) return;
    try {
      log(level, log_detail::format_printf(fmt, args...), std::move(exc));
    } catch (...) {
    }
  }
};

// The application logger "app" and the content-worker logger "com_handler".
Logger& logger();
Logger& com_logger();

// Replaces the process-wide user id stamped on every record from now on.
void set_user_id(const std::string& user_id);
std::string current_user_id();

}  // namespace orvane
