#pragma once

// A job: a group of child processes that the system ends when this process ends, however it ends
// (a job object with the kill-on-close limit on Windows; on Linux the parent-death signal that
// start_child_process sets in every child before it runs).

#include <memory>

namespace orvane {

class ProcessJob {
 public:
  virtual ~ProcessJob() = default;
  // Places the process with this id in the job. Throws std::runtime_error when it cannot be.
  virtual void assign(int pid) = 0;
};

// A new job whose processes end with this process. Throws std::runtime_error.
std::shared_ptr<ProcessJob> create_kill_on_close_job();

}  // namespace orvane
