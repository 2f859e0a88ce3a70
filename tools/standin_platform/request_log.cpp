// The listing of service requests in the order they arrived, with their answers.
#include "standin_platform.h"

#include <httplib.h>

namespace orvane::standin_platform {

std::size_t Platform::record_arrival(const httplib::Request& req) {
  std::lock_guard lock(mutex_);
  requests_.push_back(Json{{"method", req.method}, {"path", req.path}, {"status", nullptr}});
  return requests_.size() - 1;
}

void Platform::record_status(std::size_t index, int status) {
  std::lock_guard lock(mutex_);
  if (index < requests_.size()) requests_[index]["status"] = status;
}

Json Platform::requests() const {
  std::lock_guard lock(mutex_);
  Json out = Json::array();
  for (const auto& r : requests_) out.push_back(r);
  return out;
}
}  // namespace orvane::standin_platform
