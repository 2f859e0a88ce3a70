#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include "support/thread_count.h"

namespace orvane::test {

std::size_t thread_count() {
  // A snapshot holds the threads of every process; this one's are told by their owner.
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  const DWORD self = ::GetCurrentProcessId();
  std::size_t n = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == self) ++n;
  ::CloseHandle(snapshot);
  return n;
}

}  // namespace orvane::test
