#pragma once

// The system's own text for an error code (FormatMessageW), for the messages of the Windows
// backends' exceptions.

#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/win32/utf16.h"

namespace orvane::win32 {

// "The system cannot find the file specified. (error 2)"; the code alone when the system has no
// text for it. HRESULTs are given in hexadecimal. `source`, when given, is a module whose message
// table is searched before the system's (winhttp.dll for WinHTTP's codes).
inline std::string system_message(DWORD code, bool is_hresult = false, HMODULE source = nullptr) {
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS |
                                       (source ? FORMAT_MESSAGE_FROM_HMODULE : 0),
                                   source, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = n ? std::wstring(text, n) : L"";
  if (text) ::LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.'))
    message.pop_back();
  char suffix[48];
  if (is_hresult) {
    std::snprintf(suffix, sizeof suffix, "HRESULT 0x%08lX", static_cast<unsigned long>(code));
  } else {
    std::snprintf(suffix, sizeof suffix, "error %lu", static_cast<unsigned long>(code));
  }
  if (message.empty()) return suffix;
  return to_utf8(message) + " (" + suffix + ")";
}

inline std::string hresult_message(HRESULT hr) {
  return system_message(static_cast<DWORD>(hr), true);
}

inline std::string last_error_message() {
  return system_message(::GetLastError());
}

}  // namespace orvane::win32
