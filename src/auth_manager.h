#pragma once

// The token store: the user's OAuth tokens for the Vantrel platform, kept in the credential vault
// so that a sign-in survives restarts, refreshed ahead of expiry; the organisation's service URLs;
// and the authentication events the rest of the program listens to.

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "auth_config.h"
#include "auth_events.h"
#include "auth_request.h"
#include "logs/custom_logger.h"
#include "org_endpoints.h"
#include "platform/credential_vault.h"
#include "token_endpoint.h"
#include "token_lock.h"
#include "token_record.h"
#include "token_refresh.h"
#include "token_state.h"
#include "token_validity.h"
#include "utils/clock.h"
#include "utils/json_text.h"

namespace orvane {

inline constexpr double DEFAULT_ACCESS_TOKEN_LIFETIME = 3600;
inline constexpr double DEFAULT_REFRESH_TOKEN_LIFETIME = 1814400;  // 21 days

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

// The manager's operations live in one file per job: this header and auth_manager.cpp (tokens,
// sign-out, the accessors), token_storage.cpp (the vault record), token_refresh.cpp (the refresh
// at the token endpoint), org_endpoints.cpp (the organisation's URLs). A sign-in flow adds a file
// of its own beside them.
class AuthManager : public TokenSource {
 public:
  // Loads the stored tokens. Never throws: every failure becomes a log line and a signed-out
  // start.
  AuthManager(platform::CredentialVault& vault, Clock& clock, AuthConfigSource config, Logger& log);
  AuthManager(const AuthManager&) = delete;
  AuthManager& operator=(const AuthManager&) = delete;

  // An access token valid for more than TOKEN_BUFFER_SECONDS, refreshing first when needed, or
  // absent. Holds the token lock throughout, refresh included.
  std::optional<std::string> get_valid_access_token() override;
  bool is_authenticated() const;
  void logout();
  void update_tokens(const TokenUpdate& update);
  TokenStatus get_token_status() const;

  // Listeners are called on the thread that raised the event, never with the token lock held, so
  // they may call back into the manager.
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
  // The pending state, discarded in the same step, so a state is good for one callback only.
  std::optional<std::string> take_oauth_state();

  // Sign-in with the platform's authorisation-code flow (sign_in.cpp). The URL for the browser,
  // with a fresh pending state; called on the login thread.
  std::string get_vantrel_authorization_url(int port);
  // Checks and discards the pending state, exchanges the code at the token endpoint and stores
  // the tokens. True when the user is now signed in; raises LOGIN_SUCCESS or LOGIN_FAILED. Never
  // throws.
  bool handle_vantrel_callback(const std::string& code, int port,
                               const std::optional<std::string>& state);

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
  // At once, or after the outermost release of the token lock when this thread holds it.
  void _emit_event(AuthEventType type, const AuthEventData& data = Json::object());

  // Every field of the manager at one moment (for the local server and tests).
  using Snapshot = TokenState;
  Snapshot snapshot() const;

  // The re-entrant token lock, for sign-in flows that must change tokens as one step. Events
  // raised while it is held reach the listeners once the outermost hold is released.
  TokenLock& token_lock() { return token_lock_; }

 private:
  double now() const;
  std::string redact(std::string text) const;
  bool refreshing_on_this_thread() const;

  platform::CredentialVault& vault_;
  Clock& clock_;
  AuthConfigSource config_;
  Logger& log_;

  // Held across whole operations, network calls and waits included.
  TokenLock token_lock_;
  // Guards the fields for each single read or write; never held across a call out.
  mutable std::mutex state_mutex_;
  Snapshot state_;
  // Threads running a refresh, each until the refresh's events have been delivered: a listener
  // that asks for a token there is answered without a second refresh.
  mutable std::mutex refreshing_mutex_;
  std::vector<std::thread::id> refreshing_threads_;

  AuthEvents events_{token_lock_, log_};
};

// The process-wide manager, created at the first call under a lock with a second check inside it,
// so two threads asking at once get the same instance. Lives until the process ends.
AuthManager& auth_manager();

}  // namespace orvane
