// Program entry. Later steps of start-up are added by the tray shell.
#include <iostream>

#include "app/com_worker.h"
#include "build_config.h"

int main(int argc, char** argv) {
  // Started as the content worker: it runs here and the process ends without any start-up step.
  orvane::run_worker_if_requested(argc, argv);

  // Configuration sources go into the environment before anything logs.
  orvane::prepare_environment();

  std::cout << "Orvane: the program entry is not built yet." << std::endl;
  return 0;
}
