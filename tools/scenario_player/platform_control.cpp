#include "platform_control.h"

#include <stdexcept>

#include "http_get.h"

namespace orvane::scenario {

void PlatformControl::go_down(std::chrono::milliseconds duration) {
  const Json body = {{"mode", "refuse"}, {"for_ms", duration.count()}};
  const auto answer = http_request("POST", base_url_ + "/_control/down", body.dump());
  if (answer.status != 200)
    throw std::runtime_error("the platform did not go down: " +
                             (answer.status ? std::to_string(answer.status) : answer.error));
}

bool PlatformControl::healthy() {
  return http_request("GET", base_url_ + "/_control/health", {}, 2).status == 200;
}

Json PlatformControl::events() {
  const auto answer = http_request("GET", base_url_ + "/_control/events");
  if (answer.status != 200)
    throw std::runtime_error("the platform did not list its events: " +
                             (answer.status ? std::to_string(answer.status) : answer.error));
  return Json::parse(answer.body);
}

}  // namespace orvane::scenario
