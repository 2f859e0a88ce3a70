#pragma once

// The owner of the job that ties the content worker's life to the main process: however the main
// process ends, the system ends the worker with it.

#include <functional>
#include <memory>
#include <mutex>

#include "logs/custom_logger.h"
#include "platform/job.h"

namespace orvane {

class ShutdownManager {
 public:
  using JobFactory = std::function<std::shared_ptr<ProcessJob>()>;

  ShutdownManager(JobFactory make_job, Logger& log);

  // Creates the job and keeps it as `job_handle`; absent when it cannot be created (logged).
  std::shared_ptr<ProcessJob> create_job_object();
  // The job a new worker starts in (ChildProgram::job), creating it at the first call; absent when
  // it cannot be created (logged). A worker joins its job as it starts, never afterwards by pid.
  std::shared_ptr<ProcessJob> job_for_new_process();

  // The job, once created; kept for the rest of the process's life and reused for every worker.
  std::shared_ptr<ProcessJob> job_handle() const;

 private:
  JobFactory make_job_;
  Logger& log_;
  mutable std::mutex mutex_;
  std::shared_ptr<ProcessJob> job_handle_;
};

// The process's instance, built by the program (app/program.cpp).
ShutdownManager& shutdown_manager();

}  // namespace orvane
