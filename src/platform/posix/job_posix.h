#pragma once

// The Linux job: every child that start_child_process starts carries the parent-death signal
// (SIGKILL) before its program runs, so the job itself holds nothing. It exists so that code that
// starts a worker in a job reads the same on every system.

#include "platform/job.h"

namespace orvane::posix {

class ParentDeathJob final : public ProcessJob {};

}  // namespace orvane::posix
