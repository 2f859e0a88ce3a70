#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "logs/datadog_defaults.h"
#include "logs/log_format.h"
#include "logs/log_record.h"
#include "utils/clock.h"

namespace orvane {

// A named logger ("app" or "com_handler"). A message is either pre-formatted text, logged as it
// is (a '%' in it is just a character), or a printf-style format literal with its arguments,
// checked against them at compile time (logs/log_format.h). The text is fixed at the moment of
// logging. Logging never throws.
class Logger {
 public:
  virtual ~Logger() = default;

  virtual const std::string& name() const = 0;
  virtual bool enabled(LogLevel level) const = 0;
  // Emits one record; exception, when given, is attached as the record's exception information.
  virtual void log(LogLevel level, std::string message, std::exception_ptr exception = nullptr) = 0;

  void debug(std::string_view message) { emit_text(LogLevel::debug, nullptr, message); }
  void info(std::string_view message) { emit_text(LogLevel::info, nullptr, message); }
  void warning(std::string_view message) { emit_text(LogLevel::warning, nullptr, message); }
  void error(std::string_view message) { emit_text(LogLevel::error, nullptr, message); }
  // An error record with the exception being handled attached (call inside a catch block).
  void exception(std::string_view message) {
    emit_text(LogLevel::error, std::current_exception(), message);
  }

  template <class... A>
  requires(sizeof...(A) > 0) void debug(LogFormat<std::type_identity_t<A>...> fmt,
                                        const A&... args) {
    emit(LogLevel::debug, nullptr, fmt, args...);
  }
  template <class... A>
  requires(sizeof...(A) > 0) void info(LogFormat<std::type_identity_t<A>...> fmt,
                                       const A&... args) {
    emit(LogLevel::info, nullptr, fmt, args...);
  }
  template <class... A>
  requires(sizeof...(A) > 0) void warning(LogFormat<std::type_identity_t<A>...> fmt,
                                          const A&... args) {
    emit(LogLevel::warning, nullptr, fmt, args...);
  }
  template <class... A>
  requires(sizeof...(A) > 0) void error(LogFormat<std::type_identity_t<A>...> fmt,
                                        const A&... args) {
    emit(LogLevel::error, nullptr, fmt, args...);
  }
  template <class... A>
  requires(sizeof...(A) > 0) void exception(LogFormat<std::type_identity_t<A>...> fmt,
                                            const A&... args) {
    emit(LogLevel::error, std::current_exception(), fmt, args...);
  }

 private:
  void emit_text(LogLevel level, std::exception_ptr exc, std::string_view message) {
    if (!enabled(level)) return;
    try {
      log(level, std::string(message), std::move(exc));
    } catch (...) {
    }
  }

  template <class... A>
  void emit(LogLevel level, std::exception_ptr exc, LogFormat<A...> fmt, const A&... args) {
    if (!enabled(level)) return;
    try {
      log(level, log_detail::format_printf<A...>(fmt, args...), std::move(exc));
    } catch (...) {
    }
  }
};

// The application logger "app" and the content-worker logger "com_handler". Both are made, from
// the environment of that moment, on the first call to either; they live until the process ends.
Logger& logger();
Logger& com_logger();

// Waits until every record logged so far, by any logger of the process, has gone to the remote log
// service, or until `limit` has passed; true when all had. Called right before the process ends,
// whose last lines are often the ones worth reading: a log service that does not answer holds the
// end no longer than `limit`.
bool drain_remote_logs(std::chrono::milliseconds limit = kRemoteLogDrainTimeout) noexcept;

// Replaces the process-wide user id stamped on every record from now on.
void set_user_id(const std::string& user_id);
std::string current_user_id();

// Stamps every record with the process-wide user id current at the moment of logging; never
// rejects a record. The value is replaced in one step, so a reader never sees half of it.
// Known in the system as _UserIDFilter (reserved spelling in C++).
class UserIDFilter {
 public:
  static void set_user_id(const std::string& user_id);
  static std::string user_id();

  bool filter(LogRecord& record) const;

 private:
  static std::atomic<std::shared_ptr<const std::string>>& current();
};

// Everything that decides how one logger is built. logger_options_from_environment fills it the
// way the process-wide loggers are built; tests build their own.
struct LoggerOptions {
  std::string name;
  bool debug = false;   // ORVANE_DEBUG non-empty: debug threshold and debug console format
  bool console = true;  // a development run writes to the console
  std::ostream* console_stream = &std::cout;
  std::ostream* error_stream = &std::cerr;  // where failed remote posts are reported
  std::string dd_api_key;                   // empty: no remote handler, no listener thread
  std::string dd_site = kDefaultDatadogSite;
  std::string dd_service = kDefaultDatadogService;
  std::string dd_env = kDefaultDatadogEnv;
  std::string intake_url;  // empty: the intake of dd_site
  Clock* clock = nullptr;  // time of records; nullptr: the system clock
};

// ORVANE_DEBUG, DD_API_KEY, DD_SITE, DD_SERVICE and DD_ENV as they are now; console on unless this
// is the packaged build.
LoggerOptions logger_options_from_environment(std::string name);

class ConsoleHandler;
class DatadogHandler;
class QueueListener;

// A logger with its filter and handlers: the console handler in a development run, and with
// DD_API_KEY a queue whose own listener thread posts each record to Datadog.
class ConfiguredLogger final : public Logger {
 public:
  explicit ConfiguredLogger(const LoggerOptions& options);
  ~ConfiguredLogger() override;

  const std::string& name() const override { return name_; }
  bool enabled(LogLevel level) const override { return level >= threshold_; }
  void log(LogLevel level, std::string message, std::exception_ptr exception = nullptr) override;

  bool remote_enabled() const { return listener_ != nullptr; }
  const DatadogHandler* remote_handler() const { return remote_.get(); }
  // True once every record logged so far has been handed to the remote handler (or there is none).
  bool wait_remote_idle(std::chrono::milliseconds timeout);

 private:
  std::string name_;
  LogLevel threshold_;
  Clock* clock_;  // nullptr: std::chrono::system_clock, which is never torn down
  UserIDFilter filter_;
  std::unique_ptr<ConsoleHandler> console_;
  std::unique_ptr<DatadogHandler> remote_;
  std::unique_ptr<QueueListener> listener_;  // after remote_: stopped before the handler goes
};

// Creates and configures one logger.
std::unique_ptr<ConfiguredLogger> _make_logger(const LoggerOptions& options);
// The same from the environment of this moment (logger_options_from_environment).
std::unique_ptr<ConfiguredLogger> _make_logger(const std::string& name);

}  // namespace orvane
