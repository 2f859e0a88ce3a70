#include "win32/support/com_server_tests.h"

#include <chrono>

#include "platform/win32/win32_backends.h"

namespace orvane::win32::test {

bool ComServers::running() {
  if (servers_.empty()) return false;
  for (const auto& server : servers_)
    if (!server->ready()) return false;
  return true;
}

void ComServers::TearDown() {
  servers_.clear();
}

void ComServers::start(const std::wstring& program, const std::vector<std::wstring>& arguments) {
  using namespace std::chrono_literals;
  const auto& server =
      servers_.emplace_back(std::make_unique<ReadyProgram>(program, arguments, 60s));
  // In a fresh Wine prefix COM cannot start the RPC service on demand while the service database
  // is still locked after wineboot; the runner starts it first ("net start rpcss").
  ASSERT_TRUE(server->ready()) << server->failure()
                               << ": the COM server did not come up (is the RPC service running?)";
}

void ComServerTest::SetUp() {
  ASSERT_TRUE(ComServers::running()) << "the COM servers are not running";
  runtime_ = make_automation_runtime();
  apartment_.emplace(*runtime_);
}

void ComServerTest::TearDown() {
  apartment_.reset();
}

}  // namespace orvane::win32::test
