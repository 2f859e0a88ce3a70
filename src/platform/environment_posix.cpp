#include <stdlib.h>

#include <string_view>

#include "platform/environment.h"

extern char** environ;

namespace orvane::platform {

std::optional<std::string> environment_variable(const std::string& key) {
  if (const char* v = ::getenv(key.c_str())) return std::string(v);
  return std::nullopt;
}

bool set_environment_variable(const std::string& key, const std::string& value) {
  return ::setenv(key.c_str(), value.c_str(), 1) == 0;
}

bool unset_environment_variable(const std::string& key) {
  return ::unsetenv(key.c_str()) == 0;
}

std::vector<std::pair<std::string, std::string>> environment_entries() {
  std::vector<std::pair<std::string, std::string>> entries;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    const auto eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    entries.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
  }
  return entries;
}

}  // namespace orvane::platform
