#include "logs/custom_logger.h"

#include <optional>
#include <utility>

#include "logs/console_handler.h"
#include "logs/datadog_handler.h"
#include "logs/queue_listener.h"
#include "platform/environment.h"

namespace orvane {
namespace {

#ifdef ORVANE_PACKAGED
constexpr bool kPackagedBuild = true;
#else
constexpr bool kPackagedBuild = false;
#endif

// Through the environment facility, as the .env loader writes it: the C runtime's copy (getenv)
// cannot hold an empty value on Windows, and would read `DD_ENV=` as unset there.
std::optional<std::string> env_value(const char* key) {
  return platform::environment_variable(key);
}

}  // namespace

// ---- user id ----

// Never destroyed: threads may still log while the process ends.
std::atomic<std::shared_ptr<const std::string>>& UserIDFilter::current() {
  static auto* const value = new std::atomic<std::shared_ptr<const std::string>>(
      std::make_shared<const std::string>("unknown"));
  return *value;
}

void UserIDFilter::set_user_id(const std::string& user_id) {
  current().store(std::make_shared<const std::string>(user_id));
}

std::string UserIDFilter::user_id() {
  return *current().load();
}

bool UserIDFilter::filter(LogRecord& record) const {
  record.user_id = user_id();
  return true;
}

void set_user_id(const std::string& user_id) {
  UserIDFilter::set_user_id(user_id);
}

std::string current_user_id() {
  return UserIDFilter::user_id();
}

// ---- building loggers ----

LoggerOptions logger_options_from_environment(std::string name) {
  LoggerOptions options;
  options.name = std::move(name);
  const auto debug = env_value("ORVANE_DEBUG");
  options.debug = debug && !debug->empty();  // any non-empty value, "0" included
  options.console = !kPackagedBuild;
  if (auto v = env_value("DD_API_KEY")) options.dd_api_key = std::move(*v);
  // An empty site would give no usable intake host; it counts as unset.
  if (auto v = env_value("DD_SITE"); v && !v->empty()) options.dd_site = std::move(*v);
  if (auto v = env_value("DD_SERVICE")) options.dd_service = std::move(*v);
  if (auto v = env_value("DD_ENV")) options.dd_env = std::move(*v);
  return options;
}

ConfiguredLogger::ConfiguredLogger(const LoggerOptions& options)
    : name_(options.name),
      threshold_(options.debug ? LogLevel::debug : LogLevel::info),
      clock_(options.clock) {
  if (!options.dd_api_key.empty()) {
    std::ostream& errors = options.error_stream ? *options.error_stream : std::cerr;
    if (options.intake_url.empty()) {
      remote_ = std::make_unique<DatadogHandler>(options.dd_api_key, options.dd_site,
                                                 options.dd_service, options.dd_env, errors);
    } else {
      remote_ = std::make_unique<DatadogHandler>(DatadogHandler::IntakeUrl{options.intake_url},
                                                 options.dd_api_key, options.dd_service,
                                                 options.dd_env, errors);
    }
    DatadogHandler* handler = remote_.get();
    listener_ = std::make_unique<QueueListener>(
        [handler](const LogRecord& record) { handler->handle(record); });
  }
  if (options.console) {
    console_ = std::make_unique<ConsoleHandler>(
        options.console_stream ? *options.console_stream : std::cout,
        options.debug ? ConsoleHandler::Format::debug : ConsoleHandler::Format::normal);
  }
}

ConfiguredLogger::~ConfiguredLogger() = default;

void ConfiguredLogger::log(LogLevel level, std::string message, std::exception_ptr exception) {
  if (!enabled(level)) return;
  try {
    LogRecord record;
    record.level = level;
    record.logger_name = name_;
    record.message = std::move(message);
    record.created = clock_ ? clock_->now() : std::chrono::system_clock::now();
    if (!filter_.filter(record)) return;
    if (exception) record.exception = describe_exception(exception);
    if (listener_) listener_->enqueue(record);
    if (console_) console_->handle(record);
  } catch (...) {
    // Logging never fails its caller.
  }
}

bool ConfiguredLogger::wait_remote_idle(std::chrono::milliseconds timeout) {
  return listener_ ? listener_->wait_delivered(std::chrono::steady_clock::now() + timeout) : true;
}

bool drain_remote_logs(std::chrono::milliseconds limit) noexcept {
  try {
    return QueueListener::wait_all_delivered(std::chrono::steady_clock::now() + limit);
  } catch (...) {
    return false;  // the process ends all the same
  }
}

std::unique_ptr<ConfiguredLogger> _make_logger(const LoggerOptions& options) {
  return std::make_unique<ConfiguredLogger>(options);
}

std::unique_ptr<ConfiguredLogger> _make_logger(const std::string& name) {
  return _make_logger(logger_options_from_environment(name));
}

}  // namespace orvane
