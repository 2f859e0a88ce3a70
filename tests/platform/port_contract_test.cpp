// The port contracts (tests/contract/) on this system's backends: the POSIX channel, child
// processes and job, and the stand-in session's vault, registry and session mutex. The program is
// also its own child: started with a marker, main() runs that child's part instead of the tests.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <thread>

#include "contract/channel_contract.h"
#include "contract/child_process_contract.h"
#include "contract/credential_vault_contract.h"
#include "contract/registry_contract.h"
#include "contract/session_mutex_contract.h"
#include "platform/standin/credential_vault.h"
#include "platform/standin/registry_standin.h"
#include "platform/standin/session_mutex_standin.h"
#include "support/standin_session.h"

namespace orvane {

namespace contract {

void watch_grandchildren() {
  // Orphans come to this process, so a grandchild's end can be seen and reaped here.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
}

bool ended_within(int pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD && ::kill(pid, 0) != 0)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
}

struct StandinVault {
  test::StandinSession session;
  std::unique_ptr<platform::CredentialVault> make() {
    return std::make_unique<standin::StandinCredentialVault>(session.dir());
  }
};
INSTANTIATE_TYPED_TEST_SUITE_P(Standin, CredentialVaultContract, StandinVault);

struct StandinRegistryBackend {
  test::StandinSession session;
  std::unique_ptr<platform::RegistryPort> make() {
    return std::make_unique<standin::StandinRegistry>(session.dir());
  }
  void set_dword(const std::string& key, const std::string& name, std::uint32_t value) {
    session.set_registry_value(key, name, value);
  }
  void set_text(const std::string& key, const std::string& name, const std::string& text) {
    session.set_registry_value(key, name, text);
  }
};
INSTANTIATE_TYPED_TEST_SUITE_P(Standin, RegistryContract, StandinRegistryBackend);

// A second process of the session.
int acquire_in_this_process(const std::string& session, const std::string& name) {
  return exit_status_of(standin::StandinSessionMutex(session).acquire(name).outcome);
}

struct StandinMutexBackend {
  test::StandinSession session;
  std::unique_ptr<platform::SessionMutexPort> make() {
    return std::make_unique<standin::StandinSessionMutex>(session.dir());
  }
  platform::MutexOutcome outcome_in_another_process(const std::string& name) {
    auto child = start_child_process(
        {this_program_path(), {"--contract-mutex", session.dir().string(), name}, {}});
    EXPECT_TRUE(child->wait(std::chrono::seconds(10)));
    return outcome_of_exit_status(child->exit_code());
  }
};
INSTANTIATE_TYPED_TEST_SUITE_P(Standin, SessionMutexContract, StandinMutexBackend);

}  // namespace contract
}  // namespace orvane

int main(int argc, char** argv) {
  using namespace orvane;
  if (argc == 4 && std::string_view(argv[1]) == "--contract-mutex")
    return contract::acquire_in_this_process(argv[2], argv[3]);
  if (const int child = contract::run_contract_child_if_requested(argc, argv); child >= 0)
    return child;
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
