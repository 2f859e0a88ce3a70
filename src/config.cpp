// Temporary settings reader; the settings unit replaces this file.
#include "config.h"

#include <cstdlib>

namespace orvane {
namespace {
std::optional<std::string> env(const char* key) {
  const char* v = std::getenv(key);
  if (!v) return std::nullopt;
  return std::string(v);
}
}  // namespace

const Settings& settings() {
  static const Settings s = [] {
    Settings r;
    r.vantrel_client_id = env("VANTREL_CLIENT_ID").value_or("");
    r.vantrel_client_secret = env("VANTREL_CLIENT_SECRET").value_or("");
    r.vantrel_auth_url = env("VANTREL_AUTH_URL").value_or("");
    r.vantrel_token_url = env("VANTREL_TOKEN_URL").value_or("");
    r.dev_backend_url = env("DEV_BACKEND_URL");
    r.dev_frontend_url = env("DEV_FRONTEND_URL");
    r.activity_gateway_url = env("ACTIVITY_GATEWAY_URL");
    r.domain_mappings = env("DOMAIN_MAPPINGS");
    if (auto t = env("COM_REQUEST_TIMEOUT")) r.com_request_timeout = std::stoll(*t);
    return r;
  }();
  return s;
}

std::map<std::string, std::map<std::string, std::string>> get_domain_mappings() { return {}; }

std::optional<std::string> get_activity_gateway_url(const std::optional<std::string>& api) {
  if (settings().activity_gateway_url && !settings().activity_gateway_url->empty())
    return settings().activity_gateway_url;
  return api;
}

std::string get_server_secret_key() { return std::string(64, '0'); }

}  // namespace orvane
