// Program entry. Later steps of start-up are added by the tray shell.
#include <iostream>

#include "app/com_worker.h"
#include "app/program.h"
#include "build_config.h"

int main(int argc, char** argv) {
  // Started as the content worker: it runs here and the process ends without any start-up step.
  orvane::run_worker_if_requested(argc, argv);

  // Configuration sources go into the environment before anything logs.
  orvane::prepare_environment();
  orvane::start_process_loggers();

  std::cout << "Orvane: the program entry is not built yet." << std::endl;
  // Like Quit: no exit-time destructors under threads that may still run.
  orvane::end_process(0);
}
