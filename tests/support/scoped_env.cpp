#include "support/scoped_env.h"

#include <time.h>

#include <utility>

#include "platform/environment.h"

namespace orvane::test {

ScopedEnv::ScopedEnv(std::string key, const char* value) : key_(std::move(key)) {
  previous_ = platform::environment_variable(key_);
  set(value);
}

ScopedEnv::~ScopedEnv() {
  set(previous_ ? previous_->c_str() : nullptr);
}

void ScopedEnv::set(const char* value) {
  if (value) {
    platform::set_environment_variable(key_, value);
  } else {
    platform::unset_environment_variable(key_);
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
