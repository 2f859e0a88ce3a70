#pragma once

// The Windows job: a job object with the kill-on-close limit. When its last handle closes (at the
// latest when this process ends, however it ends) the system ends every process in it.

#include <windows.h>

#include "platform/job.h"

namespace orvane::win32 {

class Win32Job final : public ProcessJob {
 public:
  // Takes ownership of the job object's handle.
  explicit Win32Job(HANDLE job) : job_(job) {}
  ~Win32Job() override { ::CloseHandle(job_); }
  Win32Job(const Win32Job&) = delete;
  Win32Job& operator=(const Win32Job&) = delete;

  HANDLE handle() const { return job_; }

 private:
  HANDLE job_;
};

}  // namespace orvane::win32
