// Program entry.
#include <iostream>

#include "app/com_worker.h"
#include "app/program.h"
#include "build_config.h"
#include "logs/custom_logger.h"
#include "mutex.h"
#include "platform/backends.h"
#include "startup.h"

int main(int argc, char** argv) {
  // The one choice of backends (made when a port is first asked for, the worker's too).
  orvane::platform::install_process_backends(orvane::platform::make_backends);

  // Started as the content worker: it runs here and the process ends without any start-up step.
  orvane::run_worker_if_requested(argc, argv);

  // Configuration sources go into the environment before anything logs.
  orvane::prepare_environment();
  orvane::start_process_loggers();

  auto& backends = orvane::platform::process_backends();
  orvane::EntrySteps steps;
  steps.packaged = orvane::kPackagedBuild;
  steps.windows = backends.windows;
  steps.system_name = backends.system_name;
  steps.launcher = backends.launcher.get();
  steps.log = &orvane::logger();
  steps.out = &std::cout;
  steps.check_single_instance = [] { return orvane::check_single_instance(); };
  steps.load_fallback_environment = [] { orvane::load_fallback_environment(); };
  steps.run_app = [] { orvane::run_app(); };
  steps.end_process = [](int status) { orvane::end_process(status); };
  orvane::run_entry(steps);

  // The tray's loop has ended without Quit (its icon was stopped from elsewhere): end as Quit
  // does, without exit-time destructors under threads that may still run.
  orvane::end_process(0);
}
