// On Linux the job is the parent-death signal (SIGKILL) that start_child_process sets in every
// child before the child's program runs, so there is nothing to create. Assigning a process checks
// that it is such a child.
#include <stdexcept>
#include <string>

#include "platform/job.h"
#include "platform/posix/child_process_posix.h"

namespace orvane {
namespace {

class ParentDeathJob final : public ProcessJob {
 public:
  void assign(int pid) override {
    if (!posix::is_tied_child(pid))
      throw std::runtime_error("process " + std::to_string(pid) +
                               " is not a running child started to end with this process");
  }
};

}  // namespace

std::shared_ptr<ProcessJob> create_kill_on_close_job() {
  return std::make_shared<ParentDeathJob>();
}

}  // namespace orvane
