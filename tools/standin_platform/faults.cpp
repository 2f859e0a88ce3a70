// Faults, slowness and going down on command: what happens to a request before it is served.
#include "standin_platform.h"

#include <httplib.h>

#include <chrono>
#include <utility>

#include "http_answers.h"

namespace orvane::standin_platform {
namespace {

bool applies(Target target, Target route) {
  return target == Target::all || target == route;
}

}  // namespace

bool Platform::intercept(Target route, httplib::Response& res) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !hanging_ || stopping_; });
  if (stopping_) {
    answer_error(res, 503, "shutting_down");
    return true;
  }
  if (slowness_ && applies(slowness_->target, route)) {
    const auto delay = slowness_->delay;
    if (slowness_->remaining && --*slowness_->remaining <= 0) slowness_.reset();
    changed_.wait_for(lock, delay, [&] { return stopping_; });
  }
  if (fault_ && applies(fault_->target, route)) {
    const Fault fault = *fault_;
    if (fault_->remaining && --*fault_->remaining <= 0) fault_.reset();
    res.status = fault.status;
    if (!fault.body.empty()) {
      res.set_content(fault.body, "application/json");
    } else {
      answer_json(res, fault.status, Json{{"error", "stand-in fault"}, {"status", fault.status}});
    }
    if (fault.status == 429) res.set_header("Retry-After", "60");
    return true;
  }
  return false;
}

void Platform::set_fault(int status, std::optional<int> count, Target target, std::string body) {
  std::lock_guard lock(mutex_);
  if (count && *count <= 0) {
    fault_.reset();
    return;
  }
  fault_ = Fault{status, count, target, std::move(body)};
}

void Platform::set_slow(std::chrono::milliseconds delay, std::optional<int> count, Target target) {
  std::lock_guard lock(mutex_);
  if (count && *count <= 0) {
    slowness_.reset();
    return;
  }
  slowness_ = Slowness{delay, count, target};
}

void Platform::go_down(DownMode mode, std::optional<std::chrono::milliseconds> duration) {
  if (mode == DownMode::hang) {
    {
      auto listener = listener_lock();
      if (!listener.owns_lock()) return;
      if (refusing_) reopen_listener();
    }
    std::lock_guard lock(mutex_);
    hanging_ = true;
    ++down_generation_;
  } else {
    {
      std::lock_guard lock(mutex_);
      hanging_ = false;
      ++down_generation_;
    }
    changed_.notify_all();
    auto listener = listener_lock();
    if (!listener.owns_lock()) return;
    if (server_ && !refusing_) {
      // Closing the socket is immediate; the server's threads are joined when it comes up again
      // or stops, never here, since a control request may be running on one of them.
      server_->stop();
      refusing_ = true;
    }
  }
  if (duration) schedule_up(*duration);
}

void Platform::schedule_up(std::chrono::milliseconds after) {
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  const std::uint64_t generation = down_generation_;
  timers_.emplace_back([this, after, generation] {
    {
      std::unique_lock lock(mutex_);
      if (changed_.wait_for(lock, after, [&] { return stopping_; })) return;
      if (generation != down_generation_) return;  // another down or up came since
    }
    come_up();
  });
}

void Platform::come_up() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    hanging_ = false;
    ++down_generation_;
  }
  changed_.notify_all();
  auto listener = listener_lock();
  if (listener.owns_lock() && refusing_) reopen_listener();
}

void Platform::reset() {
  {
    std::lock_guard lock(mutex_);
    fault_.reset();
    slowness_.reset();
    authorize_error_.reset();
    authorize_error_description_.clear();
  }
  come_up();
}
}  // namespace orvane::standin_platform
