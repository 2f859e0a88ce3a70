#include "auth_manager.h"

namespace orvane {

AuthManager::AuthManager(platform::CredentialVault& vault, Clock& clock, AuthConfigSource config,
                         Logger& log)
    : vault_(vault), clock_(clock), config_(std::move(config)), log_(log) {
  _load_stored_tokens();
}

double AuthManager::now() const {
  return std::chrono::duration<double>(clock_.now().time_since_epoch()).count();
}

AuthManager::Snapshot AuthManager::snapshot() const {
  std::lock_guard lock(state_mutex_);
  return state_;
}

// ---------------------------------------------------------------------------------------------
// State reads

bool AuthManager::_is_token_valid() const {
  return access_token_valid_at(snapshot(), now());
}
bool AuthManager::_is_refresh_token_valid() const {
  return refresh_token_valid_at(snapshot(), now());
}

bool AuthManager::is_authenticated() const {
  const auto s = snapshot();
  return s.authenticated && is_set(s.refresh_token);
}

TokenStatus AuthManager::get_token_status() const {
  return token_status_at(snapshot(), now());
}

std::optional<std::string> AuthManager::user_name() const {
  return non_empty(snapshot().user_name);
}

void AuthManager::set_user_name(std::optional<std::string> name) {
  std::lock_guard lock(token_lock_);
  {
    std::lock_guard g(state_mutex_);
    state_.user_name = std::move(name);
  }
  _save_tokens();
}

std::optional<std::string> AuthManager::orgkey() const {
  return non_empty(snapshot().orgkey);
}

std::optional<std::string> AuthManager::oauth_state() const {
  return non_empty(snapshot().oauth_state);
}

void AuthManager::set_oauth_state(std::optional<std::string> state) {
  std::lock_guard g(state_mutex_);
  state_.oauth_state = std::move(state);
}

// ---------------------------------------------------------------------------------------------
// Tokens

void AuthManager::update_tokens(const TokenUpdate& u) {
  std::lock_guard lock(token_lock_);
  {
    std::lock_guard g(state_mutex_);
    if (is_set(u.access_token)) state_.access_token = u.access_token;
    if (is_set(u.refresh_token)) state_.refresh_token = u.refresh_token;
    if (is_set(u.api_endpoint)) {
      state_.vantrel_api_endpoint = u.api_endpoint;
      state_.api_base_url = u.api_endpoint;
    }
    if (is_set(u.orgkey)) state_.orgkey = u.orgkey;
    if (is_set(u.domain)) state_.domain = u.domain;
  }
  // The domain's URLs win over an endpoint given in the same update.
  if (is_set(u.domain)) _set_org_urls(*u.domain);
  const double t = now();
  {
    std::lock_guard g(state_mutex_);
    if (is_set(u.name)) state_.user_name = u.name;
    state_.access_expires_at =
        is_set(u.expires_at) ? *u.expires_at : t + DEFAULT_ACCESS_TOKEN_LIFETIME;
    state_.refresh_expires_at =
        is_set(u.refresh_expires_at) ? *u.refresh_expires_at : t + DEFAULT_REFRESH_TOKEN_LIFETIME;
    state_.authenticated = true;
  }
  _save_tokens();
  _emit_event(AuthEventType::TOKEN_REFRESHED);
}

void AuthManager::logout() {
  log_.info("User logout");
  _clear_tokens();
  _emit_event(AuthEventType::LOGOUT);
}

std::optional<std::string> AuthManager::get_valid_access_token() {
  std::lock_guard lock(token_lock_);
  const auto s = snapshot();
  if (!is_set(s.refresh_token)) {
    log_.error("No refresh token available");
    return std::nullopt;
  }
  const double t = now();
  const bool proactive = refresh_due_at(s, t);
  if (access_token_valid_at(s, t) && !proactive) {
    log_.debug("Access token valid, no refresh needed");
    return s.access_token;
  }
  if (proactive) {
    log_.debug("Access token expires soon — proactive refresh");
    if (auto fresh = _do_refresh_locked()) return fresh;
    // The refresh failed: the current token is still handed out while it has more than the
    // buffer left (a 4xx answer has cleared it by now).
    const auto after = snapshot();
    if (access_token_valid_at(after, now())) return after.access_token;
    return std::nullopt;
  }
  log_.debug("Access token expired — refreshing");
  return _do_refresh_locked();
}

// ---------------------------------------------------------------------------------------------
// Events

AuthListenerId AuthManager::add_event_listener(AuthEventType type, AuthEventCallback callback) {
  return events_.add(type, std::move(callback));
}

void AuthManager::remove_event_listener(AuthEventType type, AuthListenerId id) {
  events_.remove(type, id);
}

void AuthManager::_emit_event(AuthEventType type, const AuthEventData& data) {
  events_.emit(type, data);
}

}  // namespace orvane
