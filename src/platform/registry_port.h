#pragma once

#include <cstdint>
#include <string>

namespace orvane::platform {

// Values of the current user's registry (HKEY_CURRENT_USER).
class RegistryPort {
 public:
  virtual ~RegistryPort() = default;

  // The REG_DWORD value `value_name` of the key `key_path` below HKEY_CURRENT_USER
  // ("Software\\Microsoft\\..."). Key and value names compare without regard to case, as on
  // Windows. Throws std::runtime_error, with a message naming what is missing, when the key or the
  // value does not exist or the value is not a DWORD.
  virtual std::uint32_t read_current_user_dword(const std::string& key_path,
                                                const std::string& value_name) = 0;
};

}  // namespace orvane::platform
