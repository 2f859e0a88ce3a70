// Started by the launcher's tests: writes the arguments it was given after the first, one per
// line in UTF-8, to the file the first names, and whether it has a console, then ends. The file
// is written under another name and renamed, so a reader never sees half of it.
#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include <fstream>
#include <string>

#include "platform/win32/utf16.h"

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (!argv || argc < 2) return 2;
  const std::wstring target = argv[1];
  const std::wstring partial = target + L".partial";
  {
    std::ofstream out(partial.c_str(), std::ios::binary);
    out << "console=" << (::GetConsoleWindow() ? "yes" : "no") << "\n";
    for (int i = 2; i < argc; ++i) out << orvane::win32::to_utf8(argv[i]) << "\n";
  }
  return ::MoveFileExW(partial.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
