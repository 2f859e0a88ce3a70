// Sign-in with the platform's authorisation-code flow: the URL the browser is sent to, and the
// exchange of the code that the platform's redirect brings back to the local server.

#include "sign_in.h"

#include <stdexcept>
#include <utility>

#include "auth_manager.h"
#include "token_endpoint.h"
#include "utils/constant_time.h"
#include "utils/form_encoding.h"
#include "utils/ids.h"
#include "utils/json_parse.h"
#include "utils/redaction.h"

namespace orvane {
namespace {

// A failure of the code exchange whose text is the event's "error".
class ExchangeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

Json login_failure(const std::string& error) {
  Json data = Json::object();
  data["error"] = error;
  return data;
}

}  // namespace

std::string vantrel_redirect_uri(const AuthConfig& config, int port) {
  if (config.redirect_uri && !config.redirect_uri->empty()) return *config.redirect_uri;
  return "http://127.0.0.1:" + std::to_string(port) + "/callback";
}

std::string vantrel_authorization_url(const AuthConfig& config, int port,
                                      const std::string& state) {
  std::string base = config.auth_url;
  while (!base.empty() && base.back() == '?') base.pop_back();
  return base + "?" +
         form_urlencode({{"client_id", config.client_id},
                         {"response_type", "code"},
                         {"redirect_uri", vantrel_redirect_uri(config, port)},
                         {"scope", "all"},
                         {"state", state}});
}

std::optional<std::string> AuthManager::take_oauth_state() {
  std::lock_guard g(state_mutex_);
  return std::exchange(state_.oauth_state, std::nullopt);
}

std::string AuthManager::get_vantrel_authorization_url(int port) {
  const std::string state = url_safe_token(OAUTH_STATE_BYTES);
  set_oauth_state(state);
  return vantrel_authorization_url(config_(), port, state);
}

bool AuthManager::handle_vantrel_callback(const std::string& code, int port,
                                          const std::optional<std::string>& state) {
  // Every state value is good for one callback, whether it matches or not.
  const std::optional<std::string> pending = take_oauth_state();
  if (!state || state->empty() || !pending || !secrets_equal(*state, *pending)) {
    log_.error("OAuth state mismatch — possible CSRF attempt, rejecting callback");
    _emit_event(AuthEventType::LOGIN_FAILED, login_failure("Invalid OAuth state"));
    return false;
  }

  try {
    const AuthConfig config = config_();
    const HttpResponse r =
        post_token_form(config, {{"grant_type", "authorization_code"},
                                 {"client_id", config.client_id},
                                 {"client_secret", config.client_secret},
                                 {"code", code},
                                 {"redirect_uri", vantrel_redirect_uri(config, port)}});
    if (r.status >= 400) {
      std::string text = "HTTP " + std::to_string(r.status) + " from the token endpoint";
      // The OAuth error code says why (invalid_grant, invalid_client); the rest of the body is
      // not repeated, since a server may echo what it was sent.
      Json body;
      try {
        body = parse_outside_json_or_discarded(r.body, "token endpoint error answer");
      } catch (const OutsideJsonError&) {
        // Too deep to read: the status alone says what happened.
      }
      if (body.is_object()) {
        if (auto error = non_empty_text_member(body, "error"))
          text += ": " + first_chars(*error, 100);
      }
      throw ExchangeError(text);
    }
    Json answer;
    try {
      answer = parse_outside_json_or_discarded(r.body, "token endpoint answer");
    } catch (const OutsideJsonError& e) {
      throw ExchangeError(e.what());
    }
    if (answer.is_discarded() || !answer.is_object())
      throw ExchangeError("Token response is not a JSON object");

    const auto access = non_empty_text_member(answer, "access_token");
    if (!access) {
      log_.error("No access_token received from Vantrel token endpoint");
      _emit_event(AuthEventType::LOGIN_FAILED, login_failure("No access token received"));
      return false;
    }
    double lifetime = DEFAULT_ACCESS_TOKEN_LIFETIME;
    if (auto ei = answer.find("expires_in"); ei != answer.end() && !ei->is_null()) {
      if (!ei->is_number()) throw ExchangeError("expires_in in token response is not a number");
      lifetime = ei->get<double>();
    }
    TokenUpdate update;
    update.access_token = access;
    update.refresh_token = non_empty_text_member(answer, "refresh_token");
    update.expires_at = now() + lifetime;
    if (auto endpoint = non_empty_text_member(answer, "api_endpoint")) {
      std::string trimmed = without_trailing_slashes(std::move(*endpoint));
      if (!trimmed.empty()) update.api_endpoint = std::move(trimmed);
    }
    update.orgkey = non_empty_text_member(answer, "orgkey");
    update_tokens(update);
  } catch (const std::exception& e) {
    const std::string error = redact(e.what());
    log_.error("Vantrel OAuth callback failed: %s", error);
    _emit_event(AuthEventType::LOGIN_FAILED, login_failure(error));
    return false;
  }

  log_.info("Vantrel OAuth login successful");
  _emit_event(AuthEventType::LOGIN_SUCCESS);
  return true;
}

}  // namespace orvane
