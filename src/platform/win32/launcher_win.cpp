// Starting programs and opening URLs for the user: CreateProcessW without a console window,
// ShellExecuteW's "open" for the default browser.
#include <windows.h>
// After windows.h:
#include <objbase.h>
#include <shellapi.h>

#include <stdexcept>

#include "platform/win32/command_line_win.h"
#include "platform/win32/system_message_win.h"
#include "platform/win32/utf16.h"
#include "platform/win32/win32_backends.h"

namespace orvane::win32 {
namespace {

class Win32Launcher final : public platform::LauncherPort {
 public:
  void start_program(const std::string& path, const std::vector<std::string>& args) override {
    const std::wstring program = to_wide(path);
    // CreateProcessW may write into the command line.
    std::wstring line = command_line(program, args);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                          nullptr, nullptr, &startup, &process))
      throw std::runtime_error("cannot start " + path + ": " + last_error_message());
    // Not waited for: the handles are only closed.
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }

  void open_url(const std::string& url) override {
    // The shell may hand the URL to a COM server; it asks for an apartment on the calling thread.
    const HRESULT com =
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const auto result = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", to_wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    const DWORD error = ::GetLastError();
    if (SUCCEEDED(com)) ::CoUninitialize();
    // ShellExecuteW reports success as a value above 32.
    if (result <= 32)
      throw std::runtime_error("cannot open " + url + ": " +
                               system_message(error ? error : static_cast<DWORD>(result)));
  }

  bool file_exists(const std::string& path) override {
    const DWORD attributes = ::GetFileAttributesW(to_wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  }
};

}  // namespace

std::unique_ptr<platform::LauncherPort> make_launcher() {
  return std::make_unique<Win32Launcher>();
}

}  // namespace orvane::win32
