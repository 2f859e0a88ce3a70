#include "platform/standin/registry_standin.h"

#include <limits>
#include <stdexcept>

#include "platform/standin/session.h"
#include "utils/ascii_case.h"

namespace orvane::standin {
namespace {

const Json* find_member(const Json& obj, const std::string& name) {
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (equal_ignoring_case(it.key(), name)) return &it.value();
  }
  return nullptr;
}

}  // namespace

StandinRegistry::StandinRegistry(std::filesystem::path session) : session_(std::move(session)) {}

std::uint32_t StandinRegistry::read_current_user_dword(const std::string& key_path,
                                                       const std::string& value_name) {
  const std::string key_text = "HKEY_CURRENT_USER\\" + key_path;
  auto json = read_state(session_ / REGISTRY_FILE);
  if (json) {
    auto version = json->find("version");
    if (!json->is_object() || version == json->end() || *version != REGISTRY_FORMAT_VERSION) {
      throw std::runtime_error(std::string(REGISTRY_FILE) + ": unsupported \"version\"");
    }
  }
  const Json* hive = json ? find_member(*json, "HKEY_CURRENT_USER") : nullptr;
  const Json* key = hive && hive->is_object() ? find_member(*hive, key_path) : nullptr;
  if (!key || !key->is_object()) throw std::runtime_error("Registry key not found: " + key_text);
  const Json* value = find_member(*key, value_name);
  if (!value) {
    throw std::runtime_error("Registry value not found: " + key_text + "\\" + value_name);
  }
  const bool non_negative = value->is_number_integer() &&
                            (value->is_number_unsigned() || value->get<std::int64_t>() >= 0);
  if (!non_negative || value->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
    throw std::runtime_error("Registry value is not a DWORD: " + key_text + "\\" + value_name);
  }
  return static_cast<std::uint32_t>(value->get<std::uint64_t>());
}

}  // namespace orvane::standin
