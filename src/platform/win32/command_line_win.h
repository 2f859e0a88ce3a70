#pragma once

// A command line for CreateProcessW from a program path and UTF-8 arguments, written so that
// CommandLineToArgvW and the C runtime read the same arguments back.

#include <string>
#include <vector>

#include "platform/win32/utf16.h"

namespace orvane::win32 {

// One argument, quoted when it holds a blank or a quote or is empty; a quote is escaped with a
// backslash, and the backslashes in front of a quote (or of the closing quote) are doubled.
inline void append_command_line_argument(std::wstring& line, const std::wstring& arg) {
  line += L' ';
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// The program name is read by other rules (no escapes, quoted up to the next quote); a path never
// holds a quote, so quoting it whole is enough.
inline std::wstring command_line(const std::wstring& path, const std::vector<std::string>& args) {
  std::wstring line = L"\"" + path + L"\"";
  for (const auto& arg : args) append_command_line_argument(line, to_wide(arg));
  return line;
}

}  // namespace orvane::win32
