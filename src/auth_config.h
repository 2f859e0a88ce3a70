#pragma once

// What the token store takes from the configuration.

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace orvane {

using DomainMappings = std::map<std::string, std::map<std::string, std::string>>;

// Read again at every use (a refresh, resolving organisation URLs), never at construction, so
// loading a store without a domain needs none.
struct AuthConfig {
  std::string auth_url;
  std::string token_url;
  std::string client_id;
  std::string client_secret;
  // VANTREL_REDIRECT_URI; absent or empty: the local server's own callback URL.
  std::optional<std::string> redirect_uri;
  std::optional<std::string> dev_backend_url;
  std::optional<std::string> dev_frontend_url;
  DomainMappings domain_mappings;
  std::string product_web_domain;
};
using AuthConfigSource = std::function<AuthConfig()>;
// The process's settings, DOMAIN_MAPPINGS and the product's web domain of the build.
AuthConfig auth_config_from_settings();

}  // namespace orvane
