#include "support/scoped_env.h"

#include <time.h>

#include <cstdlib>
#include <utility>

namespace orvane::test {

ScopedEnv::ScopedEnv(std::string key, const char* value) : key_(std::move(key)) {
  if (const char* old = std::getenv(key_.c_str())) previous_ = old;
  set(value);
}

ScopedEnv::~ScopedEnv() {
  set(previous_ ? previous_->c_str() : nullptr);
}

void ScopedEnv::set(const char* value) {
  if (value) {
    ::setenv(key_.c_str(), value, 1);
  } else {
    ::unsetenv(key_.c_str());
  }
}

LocalZone::LocalZone(const char* tz) : env_(std::in_place, "TZ", tz) {
  ::tzset();
}

LocalZone::~LocalZone() {
  env_.reset();
  ::tzset();
}

}  // namespace orvane::test
