#pragma once

#include <map>
#include <optional>
#include <string>

namespace orvane {

// The one validated configuration record of a process. Field names are the lower-case keys.
struct Settings {
  std::optional<std::string> workos_api_key;
  std::optional<std::string> workos_client_id;
  std::string vantrel_client_id;
  std::string vantrel_client_secret;
  std::string vantrel_auth_url;
  std::string vantrel_token_url;
  std::optional<std::string> vantrel_redirect_uri;
  std::optional<std::string> dev_backend_url;
  std::optional<std::string> dev_frontend_url;
  std::optional<std::string> activity_gateway_url;
  std::optional<std::string> domain_mappings;
  std::optional<std::string> better_stack_source_token;
  long long com_request_timeout = 300;
  long long default_request_timeout = 30;
  long long max_retries = 3;
  double base_delay = 1.0;
  double max_delay = 30.0;
  long long server_port_min = 5174;
  long long server_port_max = 5195;
  std::optional<std::string> server_secret_key;
};

// The process's settings, loaded on first use. On invalid configuration prints the failure banner
// and ends the process with status 1.
const Settings& settings();

// Organisation domain -> {"api": ..., "dashboard": ...}; empty when DOMAIN_MAPPINGS is absent.
std::map<std::string, std::map<std::string, std::string>> get_domain_mappings();

// The activity-gateway base URL for an organisation's API base URL, or absent.
std::optional<std::string> get_activity_gateway_url(const std::optional<std::string>& api_base_url);

// SERVER_SECRET_KEY, or a fresh 64-digit hex key at every call.
std::string get_server_secret_key();

}  // namespace orvane
