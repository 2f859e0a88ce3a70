#pragma once

#include <chrono>

namespace orvane {

using SysTime = std::chrono::system_clock::time_point;
using Seconds = std::chrono::duration<double>;

// Source of wall-clock time and of plain sleeps. Components take one from outside so that tests can
// run a 15-second loop or a back-off in virtual time.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual SysTime now() const = 0;
  virtual void sleep_for(Seconds duration) = 0;
};

// The real clock of the process.
Clock& system_clock();

}  // namespace orvane
