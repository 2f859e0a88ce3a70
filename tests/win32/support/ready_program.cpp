#include "win32/support/ready_program.h"

#include <atomic>

#include "platform/win32/command_line_win.h"
#include "platform/win32/utf16.h"
#include "win32/support/desktop_support.h"

namespace orvane::win32::test {

ReadyProgram::ReadyProgram(const std::wstring& program, const std::vector<std::wstring>& arguments,
                           std::chrono::milliseconds limit) {
  static std::atomic<int> started{0};
  const std::wstring event_name = L"OrvaneTestProgramReady-" +
                                  std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(++started);
  const HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, event_name.c_str());
  const std::wstring path = (program_folder() / program).wstring();
  std::vector<std::string> args;
  for (const auto& argument : arguments) args.push_back(to_utf8(argument));
  args.push_back(to_utf8(event_name));
  std::wstring line = command_line(path, args);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
    failure_ = "cannot start " + to_utf8(path);
    ::CloseHandle(ready);
    return;
  }
  ::CloseHandle(process.hThread);
  const HANDLE waits[] = {ready, process.hProcess};
  const DWORD woke = ::WaitForMultipleObjects(2, waits, FALSE, static_cast<DWORD>(limit.count()));
  ::CloseHandle(ready);
  if (woke != WAIT_OBJECT_0) {
    failure_ = to_utf8(program) + (woke == WAIT_OBJECT_0 + 1 ? " ended before it was ready"
                                                             : " was not ready in time");
    ::TerminateProcess(process.hProcess, 1);
    ::CloseHandle(process.hProcess);
    return;
  }
  process_ = process.hProcess;
}

ReadyProgram::~ReadyProgram() {
  end();
}

void ReadyProgram::end() {
  if (!process_) return;
  ::TerminateProcess(process_, 0);
  ::WaitForSingleObject(process_, 10000);
  ::CloseHandle(process_);
  process_ = nullptr;
}

}  // namespace orvane::win32::test
