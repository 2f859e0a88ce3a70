// The port contracts (tests/contract/) on the Windows backend: channels over anonymous pipes,
// child processes in kill-on-close jobs, the Credential Manager, the registry and named mutexes.
// The program is also its own child: started with a marker, main() runs that child's part.
#include <windows.h>

#include <gtest/gtest.h>

#include "contract/channel_contract.h"
#include "contract/child_process_contract.h"
#include "contract/credential_vault_contract.h"
#include "contract/registry_contract.h"
#include "contract/session_mutex_contract.h"
#include "platform/win32/utf16.h"
#include "platform/win32/win32_backends.h"

namespace orvane::contract {

// A job ends every process in it, so nothing needs to be watched beforehand.
void watch_grandchildren() {}

bool ended_within(int pid, std::chrono::milliseconds limit) {
  const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!process) return true;  // no such process any more
  const DWORD r = ::WaitForSingleObject(process, static_cast<DWORD>(limit.count()));
  ::CloseHandle(process);
  return r == WAIT_OBJECT_0;
}

struct Win32Vault {
  std::unique_ptr<platform::CredentialVault> make() { return win32::make_credential_vault(); }
};
INSTANTIATE_TYPED_TEST_SUITE_P(Win32, CredentialVaultContract, Win32Vault);

struct Win32RegistryBackend {
  Win32RegistryBackend() { ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\OrvaneContract"); }
  ~Win32RegistryBackend() { ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\OrvaneContract"); }
  std::unique_ptr<platform::RegistryPort> make() { return win32::make_registry_port(); }
  void set(const std::string& key, const std::string& name, DWORD type, const void* data,
           DWORD size) {
    HKEY opened = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, win32::to_wide(key).c_str(), 0, nullptr, 0,
                                KEY_SET_VALUE, nullptr, &opened, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(::RegSetValueExW(opened, win32::to_wide(name).c_str(), 0, type,
                               static_cast<const BYTE*>(data), size),
              ERROR_SUCCESS);
    ::RegCloseKey(opened);
  }
  void set_dword(const std::string& key, const std::string& name, std::uint32_t value) {
    const DWORD v = value;
    set(key, name, REG_DWORD, &v, sizeof v);
  }
  void set_text(const std::string& key, const std::string& name, const std::string& text) {
    const std::wstring wide = win32::to_wide(text);
    set(key, name, REG_SZ, wide.c_str(), static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
  }
};
INSTANTIATE_TYPED_TEST_SUITE_P(Win32, RegistryContract, Win32RegistryBackend);

// A second process of the logon.
int acquire_in_this_process(const std::string& name) {
  return exit_status_of(win32::make_session_mutex()->acquire(name).outcome);
}

struct Win32MutexBackend {
  std::unique_ptr<platform::SessionMutexPort> make() { return win32::make_session_mutex(); }
  platform::MutexOutcome outcome_in_another_process(const std::string& name) {
    auto child = start_child_process({this_program_path(), {"--contract-mutex", name}, {}});
    EXPECT_TRUE(child->wait(std::chrono::seconds(10)));
    return outcome_of_exit_status(child->exit_code());
  }
};
INSTANTIATE_TYPED_TEST_SUITE_P(Win32, SessionMutexContract, Win32MutexBackend);

// What the descriptor listing shows on Linux: a handle this process marked inheritable, but did not
// hand over, stays out of the child. Were it inherited, the pipe would keep a writer after this
// process closed its own write end.
TEST(Win32ChildProcess, AChildInheritsOnlyTheHandlesItIsHanded) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(::CreatePipe(&read_end, &write_end, &inheritable, 0));
  auto ready = create_channel();
  auto child = start_child_process(
      contract_child({"--contract-child-sleep"}, {ready->end_for_child(ChannelSide::put)}));
  EXPECT_EQ(ready->take(10s), "ready");

  ::CloseHandle(write_end);
  DWORD available = 0;
  EXPECT_FALSE(::PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE))
      << "the child holds the write end it was never handed";
  ::CloseHandle(read_end);
  child->kill();
  EXPECT_TRUE(child->wait(5s));
}

}  // namespace orvane::contract

int main(int argc, char** argv) {
  using namespace orvane;
  if (argc == 3 && std::string_view(argv[1]) == "--contract-mutex")
    return contract::acquire_in_this_process(argv[2]);
  if (const int child = contract::run_contract_child_if_requested(argc, argv); child >= 0)
    return child;
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
