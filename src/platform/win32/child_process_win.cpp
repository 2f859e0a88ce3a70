// Child processes on Windows. A child is created suspended, placed in its job, and only then
// resumed: it never runs a single instruction outside the job that ends it with this process.
#include <windows.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/win32/command_line_win.h"
#include "platform/win32/job_win.h"
#include "platform/win32/utf16.h"

namespace orvane {
namespace {

std::string error_text(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = n ? std::wstring(text, n) : L"";
  if (text) ::LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r'))
    message.pop_back();
  return win32::to_utf8(message) + " (error " + std::to_string(error) + ")";
}

[[noreturn]] void fail(const std::string& path, const char* call) {
  throw std::runtime_error("cannot start " + path + ": " + call + ": " +
                           error_text(::GetLastError()));
}

// The job of children started without one of their own; made at the first such start and kept
// for the rest of the process's life.
std::shared_ptr<ProcessJob> default_job() {
  static std::once_flag once;
  static std::shared_ptr<ProcessJob>* job = nullptr;
  std::call_once(once, [] { job = new std::shared_ptr<ProcessJob>(create_kill_on_close_job()); });
  return *job;
}

// Closes a handle at the end of a scope.
struct HandleCloser {
  HANDLE handle = nullptr;
  ~HandleCloser() {
    if (handle) ::CloseHandle(handle);
  }
};

// The list of handles the child inherits, as the extended start-up information carries it.
class InheritedHandles {
 public:
  InheritedHandles(const std::string& path, const std::vector<std::intptr_t>& handles) {
    for (const auto h : handles) handles_.push_back(reinterpret_cast<HANDLE>(h));
    std::sort(handles_.begin(), handles_.end());
    handles_.erase(std::unique(handles_.begin(), handles_.end()), handles_.end());
    if (handles_.empty()) return;
    for (const HANDLE h : handles_) {
      // Only inheritable handles may be listed; the list keeps every other inheritable handle of
      // this process out of the child.
      if (!::SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
        throw std::runtime_error("cannot start " + path + ": handle " +
                                 std::to_string(reinterpret_cast<std::intptr_t>(h)) +
                                 " to inherit is not open");
    }
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buffer_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
    if (!::InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
      list_ = nullptr;
      fail(path, "InitializeProcThreadAttributeList");
    }
    if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     handles_.size() * sizeof(HANDLE), nullptr, nullptr))
      fail(path, "UpdateProcThreadAttribute");
  }
  ~InheritedHandles() {
    if (list_) ::DeleteProcThreadAttributeList(list_);
  }
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;

  bool any() const { return list_ != nullptr; }
  LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::vector<unsigned char> buffer_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

class Win32ChildProcess final : public ChildProcess {
 public:
  Win32ChildProcess(HANDLE process, DWORD pid) : process_(process), pid_(pid) {}
  ~Win32ChildProcess() override { ::CloseHandle(process_); }

  int pid() const override { return static_cast<int>(pid_); }

  bool is_alive() override { return ::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

  // Windows has no polite request to end another program's process: both are TerminateProcess.
  void terminate() override { end(); }
  void kill() override { end(); }

  bool wait(std::optional<std::chrono::milliseconds> limit) override {
    if (!limit) return ::WaitForSingleObject(process_, INFINITE) == WAIT_OBJECT_0;
    auto left = std::max<std::chrono::milliseconds::rep>(limit->count(), 0);
    for (;;) {
      // A wait of INFINITE (0xFFFFFFFF) would be without limit: wait in steps below it.
      const DWORD step = static_cast<DWORD>(std::min<decltype(left)>(left, 0x7FFFFFFF));
      const DWORD r = ::WaitForSingleObject(process_, step);
      if (r == WAIT_OBJECT_0) return true;
      if (r != WAIT_TIMEOUT) return false;
      left -= step;
      if (left <= 0) return false;
    }
  }

  std::optional<int> exit_code() override {
    if (is_alive()) return std::nullopt;
    std::lock_guard lock(mutex_);
    // A process this side ended has no exit status of its own, as a signalled one on Linux.
    if (ended_here_) return std::nullopt;
    DWORD code = 0;
    if (!::GetExitCodeProcess(process_, &code)) return std::nullopt;
    return static_cast<int>(code);
  }

 private:
  void end() {
    std::lock_guard lock(mutex_);
    if (!is_alive()) return;
    if (::TerminateProcess(process_, 1)) ended_here_ = true;
  }

  const HANDLE process_;
  const DWORD pid_;
  std::mutex mutex_;
  bool ended_here_ = false;
};

}  // namespace

std::unique_ptr<ChildProcess> start_child_process(const ChildProgram& program) {
  const std::shared_ptr<ProcessJob> job = program.job ? program.job : default_job();
  const auto* win_job = dynamic_cast<const win32::Win32Job*>(job.get());
  if (!win_job)
    throw std::runtime_error("cannot start " + program.path + ": the job is not a job object");

  const std::wstring path = win32::to_wide(program.path);
  std::wstring line = win32::command_line(path, program.args);
  InheritedHandles inherited(program.path, program.inherited);

  STARTUPINFOEXW startup{};
  DWORD flags = CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT;
  startup.StartupInfo.cb = sizeof startup.StartupInfo;
  if (inherited.any()) {
    flags |= EXTENDED_STARTUPINFO_PRESENT;
    startup.StartupInfo.cb = sizeof startup;
    startup.lpAttributeList = inherited.list();
  }
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, inherited.any() ? TRUE : FALSE,
                        flags, nullptr, nullptr, &startup.StartupInfo, &info))
    fail(program.path, "CreateProcessW");
  HandleCloser thread{info.hThread};

  if (!::AssignProcessToJobObject(win_job->handle(), info.hProcess)) {
    const DWORD error = ::GetLastError();
    ::TerminateProcess(info.hProcess, 1);
    ::CloseHandle(info.hProcess);
    throw std::runtime_error("cannot start " + program.path +
                             ": AssignProcessToJobObject: " + error_text(error));
  }
  if (::ResumeThread(info.hThread) == static_cast<DWORD>(-1)) {
    const DWORD error = ::GetLastError();
    ::TerminateProcess(info.hProcess, 1);
    ::CloseHandle(info.hProcess);
    throw std::runtime_error("cannot start " + program.path +
                             ": ResumeThread: " + error_text(error));
  }
  return std::make_unique<Win32ChildProcess>(info.hProcess, info.dwProcessId);
}

}  // namespace orvane
