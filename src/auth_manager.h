#pragma once

// The token store: the user's OAuth tokens for the Vantrel platform, kept in the credential vault
// so that a sign-in survives restarts, refreshed ahead of expiry; the organisation's service URLs;
// and the authentication events the rest of the program listens to.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "auth_request.h"
#include "logs/custom_logger.h"
#include "platform/credential_vault.h"
#include "utils/clock.h"
#include "utils/json_text.h"

namespace orvane {

inline constexpr double TOKEN_BUFFER_SECONDS = 300;
inline constexpr double DEFAULT_ACCESS_TOKEN_LIFETIME = 3600;
inline constexpr double DEFAULT_REFRESH_TOKEN_LIFETIME = 1814400;  // 21 days
inline constexpr const char* KEYRING_SERVICE = "orvaned";
inline constexpr const char* KEYRING_CREDENTIAL_KEY = "vantrel_tokens";
// From this many seconds before the access token expires, a refresh is tried although the token
// is still valid.
inline constexpr double PROACTIVE_REFRESH_SECONDS = 600;
// Below this much refresh-token life (24 hours) the user is warned to sign in again soon.
inline constexpr double REAUTH_WARNING_SECONDS = 86400;
inline constexpr int REFRESH_ATTEMPTS = 3;
inline constexpr double REFRESH_BACKOFF_BASE = 1.0;
inline constexpr double REFRESH_BACKOFF_CEILING = 60.0;
inline constexpr double TOKEN_ENDPOINT_TIMEOUT = 30;
// Longest part of a token endpoint's error body that is logged and passed on.
inline constexpr std::size_t REFRESH_ERROR_BODY_LIMIT = 500;
inline constexpr std::array<const char*, 2> DEVELOPMENT_DOMAINS{"zariradadez", "vantrel"};

// The record kept in the vault, one JSON object with its members in this order.
struct TokenData {
  std::string access_token;
  std::string refresh_token;
  std::optional<double> expires_at;
  std::optional<double> refresh_expires_at;
  std::string domain;
  std::string user_name;
  double saved_at = 0;
  std::optional<std::string> api_endpoint;
  std::optional<std::string> orgkey;

  Json to_json() const;
  // Reads any JSON value; throws std::runtime_error, describing the problem without quoting the
  // record, when it is not an object, a required member is missing or a member has the wrong type.
  static TokenData from_json(const Json& value);
};

struct TokenStatus {
  bool has_access_token = false;
  bool has_refresh_token = false;
  bool access_token_valid = false;
  bool refresh_token_valid = false;
  std::optional<double> access_expires_in;
  std::optional<double> refresh_expires_in;
  bool needs_refresh_soon = false;  // always false
  bool needs_reauth_soon = false;
};

enum class AuthEventType {
  LOGIN_SUCCESS,
  LOGIN_FAILED,
  LOGOUT,
  TOKEN_REFRESHED,
  TOKEN_REFRESH_FAILED,
};
// "login_success", "login_failed", "logout", "token_refreshed", "token_refresh_failed".
const char* to_string(AuthEventType type);

// Event data: always a JSON object, empty when the event carries none.
using AuthEventData = Json;
using AuthEventCallback = std::function<void(const AuthEventData&)>;
// Names one registration; C++ callables cannot be compared, so removal goes by this.
using AuthListenerId = std::uint64_t;

using DomainMappings = std::map<std::string, std::map<std::string, std::string>>;

// What the manager takes from the configuration. Read again at every use (a refresh, resolving
// organisation URLs), never at construction, so loading a store without a domain needs none.
struct AuthConfig {
  std::string token_url;
  std::string client_id;
  std::string client_secret;
  std::optional<std::string> dev_backend_url;
  std::optional<std::string> dev_frontend_url;
  DomainMappings domain_mappings;
  std::string product_web_domain;
};
using AuthConfigSource = std::function<AuthConfig()>;
// The process's settings, DOMAIN_MAPPINGS and the product's web domain of the build.
AuthConfig auth_config_from_settings();

// What update_tokens is given; every member optional (absent or empty text, absent or zero time:
// not given).
struct TokenUpdate {
  std::optional<std::string> access_token{};
  std::optional<std::string> refresh_token{};
  std::optional<std::string> domain{};
  std::optional<std::string> name{};
  std::optional<double> expires_at{};
  std::optional<double> refresh_expires_at{};
  std::optional<std::string> api_endpoint{};
  std::optional<std::string> orgkey{};
};

class AuthManager : public TokenSource {
 public:
  // Loads the stored tokens. Never throws: every failure becomes a log line and a signed-out
  // start.
  AuthManager(platform::CredentialVault& vault, Clock& clock, AuthConfigSource config,
              Logger& log = logger());
  AuthManager(const AuthManager&) = delete;
  AuthManager& operator=(const AuthManager&) = delete;

  // An access token valid for more than TOKEN_BUFFER_SECONDS, refreshing first when needed, or
  // absent. Holds the token lock throughout, refresh included.
  std::optional<std::string> get_valid_access_token() override;
  bool is_authenticated() const;
  void logout();
  void update_tokens(const TokenUpdate& update);
  TokenStatus get_token_status() const;

  AuthListenerId add_event_listener(AuthEventType type, AuthEventCallback callback);
  // Unknown ids are ignored.
  void remove_event_listener(AuthEventType type, AuthListenerId id);

  std::optional<std::string> user_name() const;
  // Under the token lock: sets the name and saves the record.
  void set_user_name(std::optional<std::string> name);
  std::optional<std::string> orgkey() const;
  // The pending sign-in's state value (sign-in flows).
  std::optional<std::string> oauth_state() const;
  void set_oauth_state(std::optional<std::string> state);

  std::optional<std::string> get_api_url() override;
  std::optional<std::string> get_dashboard_url();
  void _set_org_urls(const std::string& domain);

  // Internal operations, public so that the sign-in flows and tests can reach them.
  void _load_stored_tokens();
  void _save_tokens();
  void _clear_tokens();
  bool _is_token_valid() const;
  bool _is_refresh_token_valid() const;
  // Only with the token lock held.
  std::optional<std::string> _do_refresh_locked();
  void _emit_event(AuthEventType type, const AuthEventData& data = Json::object());

  // Every field of the manager at one moment (for the local server and tests).
  struct Snapshot {
    std::optional<std::string> access_token;
    std::optional<std::string> refresh_token;
    std::optional<double> access_expires_at;
    std::optional<double> refresh_expires_at;
    bool authenticated = false;
    std::optional<std::string> domain;
    std::optional<std::string> api_base_url;
    std::optional<std::string> dashboard_url;
    std::optional<std::string> user_name;
    std::optional<std::string> vantrel_api_endpoint;
    std::optional<std::string> orgkey;
    std::optional<std::string> oauth_state;
  };
  Snapshot snapshot() const;

  // The re-entrant token lock, for sign-in flows that must change tokens as one step.
  std::recursive_mutex& token_lock() { return token_lock_; }

 private:
  double now() const;
  static bool token_valid_at(const Snapshot& s, double now);
  static bool refresh_token_valid_at(const Snapshot& s, double now);
  TokenStatus status_at(const Snapshot& s, double now) const;
  std::string redact(std::string text) const;

  platform::CredentialVault& vault_;
  Clock& clock_;
  AuthConfigSource config_;
  Logger& log_;

  // Held across whole operations, network calls and waits included.
  std::recursive_mutex token_lock_;
  // Guards the fields for each single read or write; never held across a call out.
  mutable std::mutex state_mutex_;
  Snapshot state_;
  bool refresh_in_progress_ = false;  // only touched with token_lock_ held

  struct Listener {
    AuthListenerId id;
    AuthEventCallback callback;
  };
  std::mutex listeners_mutex_;
  std::map<AuthEventType, std::vector<Listener>> listeners_;
  AuthListenerId next_listener_id_ = 1;
};

// The process-wide manager, created at the first call under a lock with a second check inside it,
// so two threads asking at once get the same instance. Lives until the process ends.
AuthManager& auth_manager();

}  // namespace orvane
