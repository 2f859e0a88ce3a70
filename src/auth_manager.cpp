#include "auth_manager.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "build_config.h"
#include "config.h"
#include "utils/redaction.h"

namespace orvane {
namespace {

bool is_set(const std::optional<std::string>& text) {
  return text && !text->empty();
}
bool is_set(const std::optional<double>& time) {
  return time && *time != 0;
}

std::optional<std::string> non_empty(std::optional<std::string> text) {
  if (!is_set(text)) return std::nullopt;
  return text;
}

// The first `limit` characters of a UTF-8 text (a character is a lead byte and its followers).
std::string first_chars(const std::string& text, std::size_t limit) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (count == limit) return text.substr(0, i);
      ++count;
    }
  }
  return text;
}

// The data of a TOKEN_REFRESH_FAILED event.
Json refresh_failure(const std::string& error, bool requires_login) {
  Json data = Json::object();
  data["error"] = error;
  data["requires_login"] = requires_login;
  return data;
}

// A member of the token endpoint's answer that is a non-empty text, else absent.
std::optional<std::string> non_empty_text_member(const Json& answer, const char* name) {
  const auto it = answer.find(name);
  if (it == answer.end() || !it->is_string()) return std::nullopt;
  return non_empty(it->get<std::string>());
}

// A failure of the token endpoint's answer that is not an HTTP error status.
class RefreshResponseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::optional<double> time_member(const Json& obj, const char* name) {
  const auto& v = obj.at(name);
  if (v.is_null()) return std::nullopt;
  if (!v.is_number()) {
    throw std::runtime_error(std::string("stored member \"") + name + "\" is not a number");
  }
  return v.get<double>();
}

std::string text_member(const Json& obj, const char* name, bool required) {
  auto it = obj.find(name);
  if (it == obj.end()) {
    if (required)
      throw std::runtime_error(std::string("stored member \"") + name + "\" is missing");
    return "";
  }
  if (it->is_null() && !required) return "";
  if (!it->is_string()) {
    throw std::runtime_error(std::string("stored member \"") + name + "\" is not a string");
  }
  return it->get<std::string>();
}

std::optional<std::string> optional_text_member(const Json& obj, const char* name) {
  auto it = obj.find(name);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    throw std::runtime_error(std::string("stored member \"") + name + "\" is not a string");
  }
  return it->get<std::string>();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Records

Json TokenData::to_json() const {
  Json j = Json::object();
  j["access_token"] = access_token;
  j["refresh_token"] = refresh_token;
  j["expires_at"] = expires_at ? Json(*expires_at) : Json(nullptr);
  j["refresh_expires_at"] = refresh_expires_at ? Json(*refresh_expires_at) : Json(nullptr);
  j["domain"] = domain;
  j["user_name"] = user_name;
  j["saved_at"] = saved_at;
  j["api_endpoint"] = api_endpoint ? Json(*api_endpoint) : Json(nullptr);
  j["orgkey"] = orgkey ? Json(*orgkey) : Json(nullptr);
  return j;
}

TokenData TokenData::from_json(const Json& value) {
  if (!value.is_object()) throw std::runtime_error("stored token record is not a JSON object");
  for (const char* name : {"expires_at", "refresh_expires_at"}) {
    if (!value.contains(name)) {
      throw std::runtime_error(std::string("stored member \"") + name + "\" is missing");
    }
  }
  TokenData d;
  d.domain = text_member(value, "domain", false);
  d.access_token = text_member(value, "access_token", true);
  d.refresh_token = text_member(value, "refresh_token", true);
  d.expires_at = time_member(value, "expires_at");
  d.refresh_expires_at = time_member(value, "refresh_expires_at");
  d.user_name = text_member(value, "user_name", false);
  d.api_endpoint = optional_text_member(value, "api_endpoint");
  d.orgkey = optional_text_member(value, "orgkey");
  return d;
}

const char* to_string(AuthEventType type) {
  switch (type) {
    case AuthEventType::LOGIN_SUCCESS:
      return "login_success";
    case AuthEventType::LOGIN_FAILED:
      return "login_failed";
    case AuthEventType::LOGOUT:
      return "logout";
    case AuthEventType::TOKEN_REFRESHED:
      return "token_refreshed";
    case AuthEventType::TOKEN_REFRESH_FAILED:
      return "token_refresh_failed";
  }
  return "unknown";
}

AuthConfig auth_config_from_settings() {
  const Settings& s = settings();
  AuthConfig c;
  c.token_url = s.vantrel_token_url;
  c.client_id = s.vantrel_client_id;
  c.client_secret = s.vantrel_client_secret;
  c.dev_backend_url = s.dev_backend_url;
  c.dev_frontend_url = s.dev_frontend_url;
  c.domain_mappings = get_domain_mappings();
  c.product_web_domain = std::string(product_web_domain());
  return c;
}

// ---------------------------------------------------------------------------------------------
// The manager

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

bool AuthManager::token_valid_at(const Snapshot& s, double now) {
  if (!is_set(s.access_token)) return false;
  if (is_set(s.access_expires_at)) return now < *s.access_expires_at - TOKEN_BUFFER_SECONDS;
  return true;
}

bool AuthManager::refresh_token_valid_at(const Snapshot& s, double now) {
  if (!is_set(s.refresh_token)) return false;
  if (is_set(s.refresh_expires_at)) return now < *s.refresh_expires_at;
  return true;
}

bool AuthManager::_is_token_valid() const {
  return token_valid_at(snapshot(), now());
}
bool AuthManager::_is_refresh_token_valid() const {
  return refresh_token_valid_at(snapshot(), now());
}

bool AuthManager::is_authenticated() const {
  const auto s = snapshot();
  return s.authenticated && is_set(s.refresh_token);
}

TokenStatus AuthManager::status_at(const Snapshot& s, double now) const {
  TokenStatus t;
  t.has_access_token = is_set(s.access_token);
  t.has_refresh_token = is_set(s.refresh_token);
  t.access_token_valid = token_valid_at(s, now);
  t.refresh_token_valid = refresh_token_valid_at(s, now);
  if (is_set(s.access_expires_at)) t.access_expires_in = std::max(0.0, *s.access_expires_at - now);
  if (is_set(s.refresh_expires_at)) {
    t.refresh_expires_in = std::max(0.0, *s.refresh_expires_at - now);
  }
  t.needs_refresh_soon = false;
  t.needs_reauth_soon = t.refresh_expires_in && *t.refresh_expires_in < REAUTH_WARNING_SECONDS;
  return t;
}

TokenStatus AuthManager::get_token_status() const {
  return status_at(snapshot(), now());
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

// Secrets never reach a log line, even when a server echoes them back in an error body.
std::string AuthManager::redact(std::string text) const {
  const auto s = snapshot();
  std::string client_secret;
  try {
    client_secret = config_().client_secret;
  } catch (...) {
  }
  // Each also in the form-encoded spelling that a token request carries.
  std::vector<std::string> secrets;
  for (const auto& secret :
       {s.access_token.value_or(""), s.refresh_token.value_or(""), client_secret}) {
    if (secret.empty()) continue;
    secrets.push_back(secret);
    secrets.push_back(form_quote(secret));
  }
  return redact_secrets(std::move(text), secrets);
}

// ---------------------------------------------------------------------------------------------
// Organisation endpoints

void AuthManager::_set_org_urls(const std::string& domain) {
  std::optional<std::string> api;
  std::optional<std::string> dashboard;
  const AuthConfig config = config_();
  const bool development = std::any_of(DEVELOPMENT_DOMAINS.begin(), DEVELOPMENT_DOMAINS.end(),
                                       [&](const char* d) { return domain == d; });
  if (development) {
    api = config.dev_backend_url;
    dashboard = config.dev_frontend_url;
  } else if (auto m = config.domain_mappings.find(domain); m != config.domain_mappings.end()) {
    if (auto a = m->second.find("api"); a != m->second.end()) api = a->second;
    if (auto d = m->second.find("dashboard"); d != m->second.end()) dashboard = d->second;
  } else if (!config.product_web_domain.empty()) {
    api = "https://" + domain + "api." + config.product_web_domain;
    dashboard = "https://" + domain + "." + config.product_web_domain;
  } else {
    log_.error("No product web domain configured; cannot resolve the URLs of domain %s", domain);
  }
  std::lock_guard g(state_mutex_);
  state_.api_base_url = non_empty(std::move(api));
  state_.dashboard_url = non_empty(std::move(dashboard));
}

std::optional<std::string> AuthManager::get_api_url() {
  const auto s = snapshot();
  if (is_set(s.api_base_url)) return s.api_base_url;
  if (!is_set(s.domain)) return std::nullopt;
  _set_org_urls(*s.domain);
  return non_empty(snapshot().api_base_url);
}

std::optional<std::string> AuthManager::get_dashboard_url() {
  const auto s = snapshot();
  if (is_set(s.dashboard_url)) return s.dashboard_url;
  if (!is_set(s.domain)) return std::nullopt;
  _set_org_urls(*s.domain);
  return non_empty(snapshot().dashboard_url);
}

// ---------------------------------------------------------------------------------------------
// Persistence

void AuthManager::_load_stored_tokens() {
  log_.debug("Loading stored tokens from credential store");
  std::optional<std::string> text;
  try {
    text = vault_.read(KEYRING_SERVICE, KEYRING_CREDENTIAL_KEY);
  } catch (const std::exception& e) {
    // The vault could not tell what it holds (locked, unavailable). The record may be perfectly
    // good, so it stays where it is for a later run; this one starts signed out.
    log_.error("Failed to load stored tokens: %s", e.what());
    return;
  }
  if (!text || text->empty()) {
    log_.debug("No stored tokens found");
    return;
  }

  try {
    Json parsed = Json::parse(*text, nullptr, false);
    // The parser's own message quotes the text around the fault, which is a token.
    if (parsed.is_discarded()) throw std::runtime_error("stored token record is not valid JSON");
    const TokenData d = TokenData::from_json(parsed);
    {
      std::lock_guard g(state_mutex_);
      state_.domain = d.domain;
      state_.access_token = d.access_token;
      state_.refresh_token = d.refresh_token;
      state_.access_expires_at = d.expires_at;
      state_.refresh_expires_at = d.refresh_expires_at;
      state_.user_name = d.user_name;
      state_.vantrel_api_endpoint = d.api_endpoint;
      state_.orgkey = d.orgkey;
    }
    if (is_set(d.api_endpoint)) {
      std::lock_guard g(state_mutex_);
      state_.api_base_url = d.api_endpoint;
    } else if (!d.domain.empty()) {
      _set_org_urls(d.domain);
    } else {
      throw std::runtime_error("No domain or API endpoint was stored.");
    }

    if (_is_refresh_token_valid()) {
      {
        std::lock_guard g(state_mutex_);
        state_.authenticated = true;
      }
      log_.info("Loaded valid tokens from storage");
      const TokenStatus status = get_token_status();
      if (status.needs_reauth_soon) {
        const double hours = status.refresh_expires_in ? *status.refresh_expires_in / 3600 : 0;
        log_.warning("Refresh token expires in %.1f hours - user will need to re-authenticate soon",
                     hours);
        Json data = refresh_failure(
            log_detail::format_printf("Refresh token expires in %.1f hours", hours), false);
        data["expires_soon"] = true;
        _emit_event(AuthEventType::TOKEN_REFRESH_FAILED, data);
      }
    } else {
      log_.info("Stored tokens are expired or invalid");
      _clear_tokens();
    }
  } catch (const std::exception& e) {
    log_.error("Failed to load stored tokens: %s", e.what());
    _clear_tokens();
  }
}

void AuthManager::_save_tokens() {
  const auto s = snapshot();
  if (!is_set(s.access_token) || !is_set(s.refresh_token)) return;
  if (!is_set(s.vantrel_api_endpoint) && !is_set(s.domain)) return;

  TokenData d;
  d.access_token = *s.access_token;
  d.refresh_token = *s.refresh_token;
  d.expires_at = s.access_expires_at;
  d.refresh_expires_at = s.refresh_expires_at;
  d.domain = s.domain.value_or("");
  d.user_name = s.user_name.value_or("");
  d.saved_at = now();
  d.api_endpoint = s.vantrel_api_endpoint;
  d.orgkey = s.orgkey;
  try {
    vault_.write(KEYRING_SERVICE, KEYRING_CREDENTIAL_KEY, to_json_text(d.to_json()));
  } catch (const std::exception& e) {
    log_.error("Failed to save tokens to OS credential store: %s", e.what());
  }
}

void AuthManager::_clear_tokens() {
  std::lock_guard lock(token_lock_);
  {
    std::lock_guard g(state_mutex_);
    auto oauth_state = std::move(state_.oauth_state);
    state_ = Snapshot{};
    state_.oauth_state = std::move(oauth_state);
  }
  try {
    vault_.remove(KEYRING_SERVICE, KEYRING_CREDENTIAL_KEY);  // no entry is not an error
  } catch (const std::exception& e) {
    log_.error("Failed to remove stored tokens from OS credential store: %s", e.what());
  }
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
  const bool proactive =
      is_set(s.access_expires_at) && t > *s.access_expires_at - PROACTIVE_REFRESH_SECONDS;
  if (token_valid_at(s, t) && !proactive) {
    log_.debug("Access token valid, no refresh needed");
    return s.access_token;
  }
  if (proactive) {
    log_.debug("Access token expires soon — proactive refresh");
    if (auto fresh = _do_refresh_locked()) return fresh;
    // The refresh failed: the current token is still handed out while it has more than the
    // buffer left (a 4xx answer has cleared it by now).
    const auto after = snapshot();
    if (token_valid_at(after, now())) return after.access_token;
    return std::nullopt;
  }
  log_.debug("Access token expired — refreshing");
  return _do_refresh_locked();
}

std::optional<std::string> AuthManager::_do_refresh_locked() {
  if (refresh_in_progress_) {
    // A nested call on the refreshing thread (a listener, say): no second request.
    const auto s = snapshot();
    if (token_valid_at(s, now())) return s.access_token;
    return std::nullopt;
  }
  refresh_in_progress_ = true;
  struct ClearFlag {
    bool& flag;
    ~ClearFlag() { flag = false; }
  } clear_flag{refresh_in_progress_};

  log_.info("Refreshing Vantrel access token");
  for (int attempt = 0; attempt < REFRESH_ATTEMPTS; ++attempt) {
    const bool last = attempt == REFRESH_ATTEMPTS - 1;
    const double delay =
        std::min(REFRESH_BACKOFF_BASE * std::pow(2.0, attempt), REFRESH_BACKOFF_CEILING);
    const auto current = snapshot();
    const std::string delay_text = format_real(delay);
    std::string failure;  // the description of this attempt's failure

    try {
      const AuthConfig config = config_();
      const std::string form =
          form_urlencode({{"grant_type", "refresh_token"},
                          {"client_id", config.client_id},
                          {"client_secret", config.client_secret},
                          {"refresh_token", current.refresh_token.value_or("")}});
      const HttpHeaders headers{{"Content-Type", "application/x-www-form-urlencoded"},
                                {"Accept", "application/json"}};
      const HttpResponse r = http_exchange("POST", config.token_url, headers, form, {},
                                           Seconds(TOKEN_ENDPOINT_TIMEOUT));
      const int status = static_cast<int>(r.status);

      if (status >= 400) {
        const std::string body = first_chars(r.body, REFRESH_ERROR_BODY_LIMIT);
        log_.error("Token refresh HTTP %d: %s", status, redact(body));
        const std::string description =
            "HTTP " + std::to_string(status) + " from the token endpoint";
        if (status <= 499) {
          // The refresh token is no longer accepted: only a new sign-in helps.
          _clear_tokens();
          _emit_event(AuthEventType::TOKEN_REFRESH_FAILED,
                      refresh_failure(body.empty() ? description : body, true));
          return std::nullopt;
        }
        if (!last) {
          log_.warning("Token refresh attempt %d failed (HTTP %d), retrying in %ss", attempt + 1,
                       status, delay_text);
          clock_.sleep_for(Seconds(delay));
          continue;
        }
        log_.error("Token refresh failed after %d attempts", REFRESH_ATTEMPTS);
        _emit_event(AuthEventType::TOKEN_REFRESH_FAILED, refresh_failure(description, false));
        return std::nullopt;
      }

      const Json answer = Json::parse(r.body, nullptr, false);
      if (answer.is_discarded() || !answer.is_object()) {
        throw RefreshResponseError("Token refresh response is not a JSON object");
      }
      const auto access = non_empty_text_member(answer, "access_token");
      if (!access) throw RefreshResponseError("No access_token in refresh response");

      std::optional<std::string> refresh = current.refresh_token;
      if (auto rt = non_empty_text_member(answer, "refresh_token")) refresh = std::move(rt);
      double lifetime = DEFAULT_ACCESS_TOKEN_LIFETIME;
      if (auto ei = answer.find("expires_in"); ei != answer.end() && !ei->is_null()) {
        if (!ei->is_number())
          throw RefreshResponseError("expires_in in refresh response is not a number");
        lifetime = ei->get<double>();
      }
      std::optional<std::string> endpoint = current.vantrel_api_endpoint;
      if (auto ep = non_empty_text_member(answer, "api_endpoint")) {
        std::string e = std::move(*ep);
        while (!e.empty() && e.back() == '/') e.pop_back();
        endpoint = e;
      }

      TokenUpdate update;
      update.access_token = access;
      update.refresh_token = refresh;
      update.expires_at = now() + lifetime;
      update.api_endpoint = endpoint;
      update_tokens(update);
      log_.info("Vantrel token refresh successful");
      return access;
    } catch (const std::exception& e) {
      failure = e.what();
    }

    // No usable answer: no connection, a time-out, a body that is not a token response.
    if (!last) {
      log_.warning("Token refresh attempt %d failed, retrying in %ss: %s", attempt + 1, delay_text,
                   failure);
      clock_.sleep_for(Seconds(delay));
      continue;
    }
    log_.error("Token refresh failed after %d attempts: %s", REFRESH_ATTEMPTS, failure);
    _emit_event(AuthEventType::TOKEN_REFRESH_FAILED, refresh_failure(failure, false));
    return std::nullopt;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Events

AuthListenerId AuthManager::add_event_listener(AuthEventType type, AuthEventCallback callback) {
  std::lock_guard g(listeners_mutex_);
  const AuthListenerId id = next_listener_id_++;
  listeners_[type].push_back(Listener{id, std::move(callback)});
  return id;
}

void AuthManager::remove_event_listener(AuthEventType type, AuthListenerId id) {
  std::lock_guard g(listeners_mutex_);
  auto it = listeners_.find(type);
  if (it == listeners_.end()) return;
  auto& list = it->second;
  auto pos = std::find_if(list.begin(), list.end(), [&](const Listener& l) { return l.id == id; });
  if (pos != list.end()) list.erase(pos);
}

void AuthManager::_emit_event(AuthEventType type, const AuthEventData& data) {
  std::vector<Listener> listeners;
  {
    std::lock_guard g(listeners_mutex_);
    auto it = listeners_.find(type);
    if (it == listeners_.end() || it->second.empty()) return;
    listeners = it->second;  // a listener may add or remove listeners
  }
  const AuthEventData payload = data.is_object() ? data : Json::object();
  for (const auto& l : listeners) {
    try {
      l.callback(payload);
    } catch (const std::exception& e) {
      log_.error("Error in auth event callback: %s", e.what());
    } catch (...) {
      log_.error("Error in auth event callback: %s", "unknown error");
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The process-wide instance

AuthManager& auth_manager() {
  // Never destroyed: detached threads may still ask for tokens while the process ends.
  static AuthManager* instance = new AuthManager(platform::credential_vault(), system_clock(),
                                                 auth_config_from_settings, logger());
  return *instance;
}

}  // namespace orvane
