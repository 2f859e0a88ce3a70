// The main() of the test programs that run the program's own assembly. The process's backends are
// installed as the program installs them; and since the content broker starts the running program
// as its worker, a test program that reaches the broker is started again with the worker marker:
// it then runs the worker, never the tests.
#include <gmock/gmock.h>

#include "app/com_worker.h"
#include "platform/backends.h"

int main(int argc, char** argv) {
  orvane::platform::install_process_backends(orvane::platform::make_backends);
  orvane::run_worker_if_requested(argc, argv);
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
