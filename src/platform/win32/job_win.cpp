#include <windows.h>

#include <stdexcept>
#include <string>

#include "platform/job.h"
#include "platform/win32/job_win.h"

namespace orvane {
namespace {

[[noreturn]] void fail(const char* call) {
  throw std::runtime_error(std::string(call) + " failed (error " +
                           std::to_string(::GetLastError()) + ")");
}

}  // namespace

std::shared_ptr<ProcessJob> create_kill_on_close_job() {
  const HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  if (!job) fail("CreateJobObjectW");
  auto owner = std::make_shared<win32::Win32Job>(job);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
  if (!::QueryInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info,
                                   nullptr))
    fail("QueryInformationJobObject");
  // The one limit of this job; whatever flags were there are replaced.
  info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info))
    fail("SetInformationJobObject");
  return owner;
}

}  // namespace orvane
