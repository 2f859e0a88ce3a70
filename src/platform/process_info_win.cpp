#include <windows.h>
// After windows.h:
#include <shellapi.h>
#include <tlhelp32.h>

#include <iterator>
#include <stdexcept>

#include "platform/process_info.h"
#include "platform/win32/utf16.h"

namespace orvane::platform {
namespace {

// Static initialisation of the program runs on the main thread, before main().
const DWORD main_thread_id = ::GetCurrentThreadId();

}  // namespace

std::filesystem::path executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) throw std::runtime_error("GetModuleFileNameW failed");
    // A full buffer means the name was cut short: try again with a larger one.
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string this_program_path() {
  return win32::to_utf8(executable_path().native());
}

int current_process_id() {
  return static_cast<int>(::GetCurrentProcessId());
}

int parent_process_id() {
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  const DWORD self = ::GetCurrentProcessId();
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  DWORD parent = 0;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
       more = ::Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == self) {
      parent = entry.th32ParentProcessID;
      break;
    }
  }
  ::CloseHandle(snapshot);
  return static_cast<int>(parent);
}

bool is_main_thread() {
  return ::GetCurrentThreadId() == main_thread_id;
}

std::string host_name() {
  wchar_t name[256];
  DWORD size = static_cast<DWORD>(std::size(name));
  if (!::GetComputerNameExW(ComputerNamePhysicalDnsHostname, name, &size)) return {};
  return win32::to_utf8(std::wstring_view(name, size));
}

std::vector<std::string> program_arguments(int, char**) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!wide) throw std::runtime_error("CommandLineToArgvW failed");
  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) args.push_back(win32::to_utf8(wide[i]));
  ::LocalFree(wide);
  return args;
}

}  // namespace orvane::platform
