// Named mutexes of the logon session: CreateMutexW in the Local\ namespace. The handle is kept
// open for the rest of the process's life; the system closes it, and frees the name, when the
// process ends, however it ends.
#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/session_mutex.h"
#include "platform/win32/utf16.h"
#include "platform/win32/win32_backends.h"

namespace orvane::win32 {
namespace {

using platform::MutexAcquisition;
using platform::MutexOutcome;

// A name given without a namespace goes to the logon session's; Local\ and Global\ names stay.
std::wstring session_name(const std::string& name) {
  const std::wstring wide = to_wide(name);
  if (wide.rfind(L"Local\\", 0) == 0 || wide.rfind(L"Global\\", 0) == 0) return wide;
  return L"Local\\" + wide;
}

class Win32SessionMutex final : public platform::SessionMutexPort {
 public:
  MutexAcquisition acquire(const std::string& name) override {
    const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, session_name(name).c_str());
    const DWORD error = ::GetLastError();
    if (!mutex) {
      return {MutexOutcome::failed,
              "CreateMutexW(" + name + ") failed (error " + std::to_string(error) + ")"};
    }
    if (error == ERROR_ALREADY_EXISTS) {
      ::CloseHandle(mutex);
      return {MutexOutcome::already_existed, ""};
    }
    std::lock_guard lock(held_lock_);
    held_.push_back(mutex);
    return {MutexOutcome::acquired, ""};
  }

 private:
  // Never closed: a mutex taken is held until the process ends.
  std::mutex held_lock_;
  std::vector<HANDLE> held_;
};

}  // namespace

std::unique_ptr<platform::SessionMutexPort> make_session_mutex() {
  return std::make_unique<Win32SessionMutex>();
}

}  // namespace orvane::win32
