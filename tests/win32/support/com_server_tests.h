#pragma once

// What the tests of the COM servers (programs/com_test_server.cpp, programs/standin_com_server.cpp)
// share: the servers, started once for the whole test program; each test in an apartment of its
// own with the automation backend's runtime; and the code a call fails with.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/automation.h"
#include "win32/support/ready_program.h"

namespace orvane::win32::test {

// The code of the AutomationError `call` throws, or 0 when it does not throw.
template <class F>
std::int32_t error_code_of(F&& call) {
  try {
    call();
  } catch (const AutomationError& e) {
    return e.code();
  }
  return 0;
}

// The servers of one test program, as its global environment: started before the first test and
// ended after the last. A server ended while COM still holds its class registrations leaves them
// behind under Wine, and a first start in a fresh prefix is slow, so none is started per test.
class ComServers : public testing::Environment {
 public:
  // Whether the servers came up.
  static bool running();
  // Ends them.
  void TearDown() override;

 protected:
  // Starts `program` (beside the tests) with `arguments` and waits until it is ready. One that
  // does not come up is a fatal failure, after which no test of the program runs.
  static void start(const std::wstring& program, const std::vector<std::wstring>& arguments);

 private:
  static inline std::vector<std::unique_ptr<ReadyProgram>> servers_;
};

// A test of the servers: they run, and the test has an apartment of its own for `runtime_`, left
// after the test. A subclass releases its objects before it calls TearDown.
class ComServerTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::unique_ptr<AutomationRuntime> runtime_;

 private:
  std::optional<ComApartment> apartment_;
};

}  // namespace orvane::win32::test
