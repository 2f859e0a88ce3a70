#include "platform/posix/job_posix.h"
#include "platform/job.h"

namespace orvane {

std::shared_ptr<ProcessJob> create_kill_on_close_job() {
  return std::make_shared<posix::ParentDeathJob>();
}

}  // namespace orvane
