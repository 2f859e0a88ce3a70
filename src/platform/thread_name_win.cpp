#include <windows.h>

#include "platform/thread_name.h"
#include "platform/win32/utf16.h"

namespace orvane::platform {

void set_system_thread_name(const std::string& name) {
  // SetThreadDescription exists from Windows 10 1607 on; looked up at run time so that the
  // program still starts on older systems (where threads stay unnamed).
  using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto set_description =
      reinterpret_cast<SetThreadDescriptionFn>(reinterpret_cast<void*>(
          ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (!set_description) return;
  set_description(::GetCurrentThread(), win32::to_wide(name).c_str());
}

}  // namespace orvane::platform
