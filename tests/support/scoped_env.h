#pragma once

#include <optional>
#include <string>

namespace orvane::test {

// Sets (or, with nullptr, removes) one environment variable until the end of the scope; the value
// from before comes back then, or the variable goes again if there was none.
class ScopedEnv {
 public:
  ScopedEnv(std::string key, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // Sets (nullptr: removes) the variable again; the end of the scope still brings back the value
  // from before the first one.
  void set(const char* value);

 private:
  std::string key_;
  std::optional<std::string> previous_;
};

// Sets the process's local time zone (TZ, for example "CET-1CEST,M3.5.0,M10.5.0/3") until the end
// of the scope; the C library reads the zone again at both ends.
class LocalZone {
 public:
  explicit LocalZone(const char* tz);
  ~LocalZone();
  LocalZone(const LocalZone&) = delete;
  LocalZone& operator=(const LocalZone&) = delete;

 private:
  std::optional<ScopedEnv> env_;
};

}  // namespace orvane::test
