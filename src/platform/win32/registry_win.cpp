// The current user's registry through RegGetValueW, which opens the key, reads the value and checks
// its type in one call; names compare without regard to case there already.
#include <windows.h>

#include <stdexcept>
#include <string>

#include "platform/registry_port.h"
#include "platform/win32/utf16.h"
#include "platform/win32/win32_backends.h"

namespace orvane::win32 {
namespace {

class Win32Registry final : public platform::RegistryPort {
 public:
  std::uint32_t read_current_user_dword(const std::string& key_path,
                                        const std::string& value_name) override {
    const std::string key_text = "HKEY_CURRENT_USER\\" + key_path;
    const std::wstring key = to_wide(key_path);
    const std::wstring name = to_wide(value_name);
    DWORD value = 0;
    DWORD size = sizeof value;
    const LSTATUS status = ::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(),
                                          RRF_RT_REG_DWORD, nullptr, &value, &size);
    if (status == ERROR_SUCCESS) return value;
    if (status == ERROR_FILE_NOT_FOUND) {
      // The same answer for a missing key and a missing value: look which one it is.
      HKEY opened = nullptr;
      if (::RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_QUERY_VALUE, &opened) !=
          ERROR_SUCCESS)
        throw std::runtime_error("Registry key not found: " + key_text);
      ::RegCloseKey(opened);
      throw std::runtime_error("Registry value not found: " + key_text + "\\" + value_name);
    }
    if (status == ERROR_UNSUPPORTED_TYPE || status == ERROR_MORE_DATA)
      throw std::runtime_error("Registry value is not a DWORD: " + key_text + "\\" + value_name);
    throw std::runtime_error("Registry value cannot be read: " + key_text + "\\" + value_name +
                             " (error " + std::to_string(status) + ")");
  }
};

}  // namespace

std::unique_ptr<platform::RegistryPort> make_registry_port() {
  return std::make_unique<Win32Registry>();
}

}  // namespace orvane::win32
