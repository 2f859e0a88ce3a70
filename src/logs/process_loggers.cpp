#include "logs/process_loggers.h"

#include <cstdio>
#include <cstdlib>

#include "logs/custom_logger.h"
#include "utils/no_destructor.h"

namespace orvane {
namespace {

// Made together, "app" first, so that the remote-log listeners start in a fixed order.
struct ProcessLoggers {
  ProcessLoggers()
      : app(logger_options_from_environment("app")),
        com(logger_options_from_environment("com_handler")) {}
  ConfiguredLogger app;
  ConfiguredLogger com;
};

ProcessLoggers& process_loggers() {
  static NoDestructor<ProcessLoggers> loggers;
  return *loggers;
}

}  // namespace

Logger& logger() {
  return process_loggers().app;
}

Logger& com_logger() {
  return process_loggers().com;
}

void start_process_loggers() {
  process_loggers();
}

void end_process(int status) {
  // The last lines before the end are often the ones worth reading; without this wait they would
  // be lost with the process.
  drain_remote_logs(kRemoteLogDrainTimeout);
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace orvane
