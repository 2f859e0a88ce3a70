#include "app/shutdown.h"

#include <exception>

namespace orvane {

ShutdownManager::ShutdownManager(JobFactory make_job, Logger& log)
    : make_job_(std::move(make_job)), log_(log) {}

std::shared_ptr<ProcessJob> ShutdownManager::create_job_object() {
  try {
    auto job = make_job_();
    if (!job) throw std::runtime_error("no job object");
    log_.info("Windows job object created successfully");
    std::lock_guard lock(mutex_);
    job_handle_ = job;
    return job;
  } catch (const std::exception& e) {
    log_.warning("Failed to create job object: %s", e.what());
    return nullptr;
  }
}

std::shared_ptr<ProcessJob> ShutdownManager::job_for_new_process() {
  if (auto job = job_handle()) return job;
  return create_job_object();
}

std::shared_ptr<ProcessJob> ShutdownManager::job_handle() const {
  std::lock_guard lock(mutex_);
  return job_handle_;
}

}  // namespace orvane
