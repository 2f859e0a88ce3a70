// The launcher contract (tests/contract/launcher_contract.h) on the stand-in session: nothing is
// started, the session records each start and each opened URL; a program cannot be started while
// the session's fault says so.
#include <gtest/gtest.h>

#include "contract/launcher_contract.h"
#include "platform/standin/launcher_standin.h"
#include "support/standin_session.h"

namespace orvane::contract {

struct StandinLauncherBackend {
  test::StandinSession session;

  std::unique_ptr<platform::LauncherPort> make() {
    return std::make_unique<standin::StandinLauncher>(session.dir());
  }
  std::string probe() { return "C:/Program Files/Orvane Tests/argument_probe.exe"; }
  std::vector<std::string> probe_arguments(const std::vector<std::string>& args) { return args; }
  std::optional<std::vector<std::string>> probe_received() {
    for (const auto& start : session.programs_started()) {
      if (start.path == probe()) return start.args;
    }
    return std::nullopt;
  }
  std::string missing_program() {
    session.set_launcher_fault("start_program", missing_program_reason());
    return "C:/Program Files/Orvane Tests/missing.exe";
  }
  std::string missing_program_reason() { return "The system cannot find the file specified."; }
  std::filesystem::path folder() { return session.dir(); }
  std::string browser_url(const std::string& path_and_query) {
    return "https://auth.example.com" + path_and_query;
  }
  std::vector<std::string> urls_the_browser_received() { return session.urls_opened(); }
};
INSTANTIATE_TYPED_TEST_SUITE_P(Standin, LauncherContract, StandinLauncherBackend);

}  // namespace orvane::contract
