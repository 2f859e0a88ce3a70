#pragma once

// The stand-in platform's control routes as the scenario player uses them (see
// tools/standin_platform/README.md).

#include <chrono>
#include <string>

#include "utils/json_text.h"

namespace orvane::scenario {

class PlatformControl {
 public:
  explicit PlatformControl(std::string base_url) : base_url_(std::move(base_url)) {}
  const std::string& base_url() const { return base_url_; }

  // The platform refuses connections for `duration`, then listens again by itself, so a player
  // that dies meanwhile never leaves it down.
  void go_down(std::chrono::milliseconds duration);
  // Whether the platform answers its health route now.
  bool healthy();
  // The stored events [{"received_at", "duplicate", "event"}]; throws when it does not answer.
  Json events();

 private:
  std::string base_url_;
};

}  // namespace orvane::scenario
