// The windows-and-processes contract (tests/contract/windows_contract.h) on the stand-in session:
// the windows and processes are what the session's desktop file lists.
#include <gtest/gtest.h>

#include "contract/windows_contract.h"
#include "platform/standin/windows_standin.h"
#include "support/standin_session.h"

namespace orvane::contract {

struct StandinWindowsBackend {
  static constexpr platform::ProcessId OWN_PROCESS = 4242;
  static constexpr platform::ProcessId ENDED_PROCESS = 4343;

  test::StandinSession session;

  std::unique_ptr<platform::WindowsPort> make() {
    return std::make_unique<standin::StandinWindows>(session.dir());
  }
  platform::WindowHandle open_window(const std::string& title) {
    return session.open_window(OWN_PROCESS, own_executable_name(), title);
  }
  void bring_to_front(platform::WindowHandle window) { session.set_foreground(window); }
  void set_title(platform::WindowHandle window, const std::string& title) {
    session.set_title(window, title);
  }
  void close_window(platform::WindowHandle window) { session.remove_window(window); }
  platform::ProcessId own_process() {
    session.add_process(OWN_PROCESS, own_executable_name());
    return OWN_PROCESS;
  }
  std::string own_executable_name() { return "Orvane.exe"; }
  platform::ProcessId ended_process() {
    session.add_process(ENDED_PROCESS, "cmd.exe", false);
    return ENDED_PROCESS;
  }
  void release_process(platform::ProcessId pid) { session.remove_process(pid); }
  platform::ProcessId unknown_process() { return 0xFFFFFFF0u; }
};
INSTANTIATE_TYPED_TEST_SUITE_P(Standin, WindowsContract, StandinWindowsBackend);

}  // namespace orvane::contract
