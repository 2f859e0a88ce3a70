#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane {

// COM_REQUEST_TIMEOUT is whole seconds from 1 to this. Zero or less would fail every content
// request at once and restart the worker each time; far more would overflow when turned into
// milliseconds, and an hour is already longer than any reader may keep a tracker waiting.
inline constexpr long long COM_REQUEST_TIMEOUT_MAX = 3600;

// IDLE_TIMEOUT is 0 (off) or whole seconds from the minimum to the maximum: below a minute the
// user would be away while reading a page; a day is already longer than anyone works unseen.
inline constexpr long long IDLE_TIMEOUT_SETTING_MIN = 60;
inline constexpr long long IDLE_TIMEOUT_SETTING_MAX = 86400;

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
  // Seconds without keyboard or mouse input after which the user counts as away; 0: never.
  long long idle_timeout = 600;
  // Executable names (lower-cased) and host names ("*.example.com" for every sub-domain) that are
  // never recorded; the settings' comma-separated lists, blanks and empty items dropped.
  std::vector<std::string> excluded_apps;
  std::vector<std::string> excluded_sites;
};

// Why the record could not be built: names every failing key (or the unreadable .env file).
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Looks a key up (given in upper case) without regard to case; absent when not set.
using EnvLookup = std::function<std::optional<std::string>(std::string_view key)>;

// The process environment as an EnvLookup.
EnvLookup process_environment();

// Builds and validates the record: a key's value comes from `env`, else from the file .env in
// `cwd` (keys still missing only), else from the defaults. Throws SettingsError with the full
// reason; an unreadable cwd .env is a SettingsError too.
Settings build_settings(const EnvLookup& env, const std::filesystem::path& cwd);

// The failure banner for `reason`, 26 lines, each ending in "\n".
std::string format_settings_banner(const std::string& reason);

// The record built from the process environment and the working directory's .env. On failure
// writes the banner to standard output and ends the process with status 1.
Settings load_settings();

// The process's settings, loaded on first use (app/program.cpp). On invalid configuration prints
// the failure banner and ends the process with status 1.
const Settings& settings();

// Validator of DOMAIN_MAPPINGS: absent or blank gives absent; JSON text is returned unchanged;
// anything else throws SettingsError("DOMAIN_MAPPINGS must be valid JSON: {e}").
std::optional<std::string> parse_domain_mappings(const std::optional<std::string>& value);

using DomainMappings = std::map<std::string, std::map<std::string, std::string>>;

// Organisation domain -> {"api": ..., "dashboard": ...}; empty when DOMAIN_MAPPINGS is absent.
// Parsed anew at each call. Members that are not text are left out.
DomainMappings get_domain_mappings();
DomainMappings get_domain_mappings(const Settings& s);

// Platform domain -> activity-gateway domain, tried in this order (development, staging,
// production).
using GatewayHostMap = std::vector<std::pair<std::string, std::string>>;

// The activity-gateway base URL for an organisation's API base URL, or absent.
std::optional<std::string> get_activity_gateway_url(const std::optional<std::string>& api_base_url);
// The same rule with its inputs given: the ACTIVITY_GATEWAY_URL setting and the host map.
std::optional<std::string> get_activity_gateway_url(
    const std::optional<std::string>& activity_gateway_url,
    const std::optional<std::string>& api_base_url, const GatewayHostMap& host_map);

// SERVER_SECRET_KEY, or a fresh 64-digit hex key at every call.
std::string get_server_secret_key();
std::string get_server_secret_key(const Settings& s);

}  // namespace orvane
