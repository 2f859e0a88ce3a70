#pragma once

// The process environment, in UTF-8. Keys are matched as the system matches them: exactly on
// POSIX, without regard to case on Windows.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvane::platform {

// The value of `key`; absent when it is not set.
std::optional<std::string> environment_variable(const std::string& key);
// Sets `key` to `value`, replacing what was there. False when the system refuses.
bool set_environment_variable(const std::string& key, const std::string& value);
// Removes `key`; true as well when it was not set. False when the system refuses.
bool unset_environment_variable(const std::string& key);
// Every (key, value) entry, in the system's order.
std::vector<std::pair<std::string, std::string>> environment_entries();

}  // namespace orvane::platform
