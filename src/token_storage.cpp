// The store's record in the credential vault: loading it at start, saving it after every change,
// deleting it when the tokens are cleared.

#include <stdexcept>

#include "auth_manager.h"
#include "token_record.h"

namespace orvane {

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
    const TokenData d = TokenData::parse(*text);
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
        Json data = Json::object();
        data["error"] = log_detail::format_printf("Refresh token expires in %.1f hours", hours);
        data["requires_login"] = false;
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
  // Only a complete sign-in that names its organisation is worth keeping.
  if (!is_set(s.access_token) || !is_set(s.refresh_token)) return;
  if (!is_set(s.vantrel_api_endpoint) && !is_set(s.domain)) return;
  try {
    vault_.write(KEYRING_SERVICE, KEYRING_CREDENTIAL_KEY,
                 to_json_text(TokenData::of(s, now()).to_json()));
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

}  // namespace orvane
