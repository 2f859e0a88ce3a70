#pragma once

#include <filesystem>

#include "platform/registry_port.h"

namespace orvane::standin {

// registry.json in the session folder: keys below HKEY_CURRENT_USER with their values. An integer
// value is a REG_DWORD, a string a REG_SZ.
inline constexpr const char* REGISTRY_FILE = "registry.json";
inline constexpr int REGISTRY_FORMAT_VERSION = 1;

// The registry of a stand-in session, read from registry.json at every call.
class StandinRegistry final : public platform::RegistryPort {
 public:
  explicit StandinRegistry(std::filesystem::path session);

  std::uint32_t read_current_user_dword(const std::string& key_path,
                                        const std::string& value_name) override;

 private:
  std::filesystem::path session_;
};

}  // namespace orvane::standin
