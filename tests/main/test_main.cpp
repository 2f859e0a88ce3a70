// The main() of every test program that has none of its own. The content broker starts the
// running program as its worker, so a test program that reaches the broker is started again with
// the worker marker: it then runs the worker, never the tests.
#include <gmock/gmock.h>

#include "app/com_worker.h"

int main(int argc, char** argv) {
  orvane::run_worker_if_requested(argc, argv);
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
