#include <windows.h>

#include <stdlib.h>

#include <cwchar>
#include <string_view>

#include "platform/environment.h"
#include "platform/win32/utf16.h"

namespace orvane::platform {

// Through the wide API: a value with characters outside the ANSI code page (a profile folder, a
// user name) survives.
std::optional<std::string> environment_variable(const std::string& key) {
  const std::wstring name = win32::to_wide(key);
  std::wstring value(256, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD n =
        ::GetEnvironmentVariableW(name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();  // set, and empty
    }
    // Too small a buffer: n is the size needed, terminator included.
    if (n >= value.size()) {
      value.resize(n);
      continue;
    }
    value.resize(n);
    return win32::to_utf8(value);
  }
}

bool set_environment_variable(const std::string& key, const std::string& value) {
  const std::wstring name = win32::to_wide(key);
  // _wputenv_s keeps the C runtime's copy (getenv) in step with the process's;
  // SetEnvironmentVariable alone would not.
  if (::_wputenv_s(name.c_str(), win32::to_wide(value).c_str()) != 0) return false;
  // For an empty value _wputenv_s removes the variable instead: the C runtime's copy cannot hold
  // one. The process's environment can, and that is what environment_variable() reads, so a
  // `KEY=` line of a .env file sets the key here as it does on POSIX.
  return !value.empty() || ::SetEnvironmentVariableW(name.c_str(), L"") != 0;
}

bool unset_environment_variable(const std::string& key) {
  // An empty value removes the variable from both copies, the C runtime's and the process's.
  return ::_wputenv_s(win32::to_wide(key).c_str(), L"") == 0;
}

std::vector<std::pair<std::string, std::string>> environment_entries() {
  std::vector<std::pair<std::string, std::string>> entries;
  wchar_t* block = ::GetEnvironmentStringsW();
  if (!block) return entries;
  for (const wchar_t* p = block; *p; p += std::wcslen(p) + 1) {
    const std::wstring_view entry(p);
    // Entries such as "=C:=C:\work" keep a drive's current folder; their key starts with '='.
    const auto eq = entry.find(L'=', 1);
    if (eq == std::wstring_view::npos || entry.front() == L'=') continue;
    entries.emplace_back(win32::to_utf8(entry.substr(0, eq)), win32::to_utf8(entry.substr(eq + 1)));
  }
  ::FreeEnvironmentStringsW(block);
  return entries;
}

}  // namespace orvane::platform
