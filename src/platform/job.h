#pragma once

// A job: a group of child processes that the system ends when this process ends, however it ends
// (a job object with the kill-on-close limit on Windows; on Linux the parent-death signal that
// start_child_process sets in every child before it runs). A child joins a job as it is started
// (ChildProgram::job), before it runs its first instruction, never afterwards by its process id.

#include <memory>

namespace orvane {

class ProcessJob {
 public:
  virtual ~ProcessJob() = default;
};

// A new job whose processes end with this process. Throws std::runtime_error.
std::shared_ptr<ProcessJob> create_kill_on_close_job();

}  // namespace orvane
