#include "utils/clock.h"

#include <thread>

namespace orvane {
namespace {

class RealClock final : public Clock {
 public:
  SysTime now() const override { return std::chrono::system_clock::now(); }
  void sleep_for(Seconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

Clock& system_clock() {
  static RealClock clock;
  return clock;
}

}  // namespace orvane
