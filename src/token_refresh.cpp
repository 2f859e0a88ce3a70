// The refresh of the access token at the platform's token endpoint.

#include "token_refresh.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "auth_manager.h"
#include "token_endpoint.h"
#include "utils/json_parse.h"
#include "utils/redaction.h"

namespace orvane {
namespace {

// The data of a TOKEN_REFRESH_FAILED event.
Json refresh_failure(const std::string& error, bool requires_login) {
  Json data = Json::object();
  data["error"] = error;
  data["requires_login"] = requires_login;
  return data;
}

// A failure of the token endpoint's answer that is not an HTTP error status.
class RefreshResponseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace

double refresh_backoff(int attempt) {
  return std::min(REFRESH_BACKOFF_BASE * std::pow(2.0, attempt), REFRESH_BACKOFF_CEILING);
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

bool AuthManager::refreshing_on_this_thread() const {
  std::lock_guard g(refreshing_mutex_);
  return std::find(refreshing_threads_.begin(), refreshing_threads_.end(),
                   std::this_thread::get_id()) != refreshing_threads_.end();
}

std::optional<std::string> AuthManager::_do_refresh_locked() {
  if (refreshing_on_this_thread()) {
    // A nested call on the refreshing thread (a listener of the refresh's events, say): no
    // second request.
    const auto s = snapshot();
    if (access_token_valid_at(s, now())) return s.access_token;
    return std::nullopt;
  }
  {
    std::lock_guard g(refreshing_mutex_);
    refreshing_threads_.push_back(std::this_thread::get_id());
  }
  // The thread counts as refreshing until the events raised here have been delivered, which
  // happens when the token lock is released.
  struct EndRefresh {
    AuthManager& manager;
    const std::thread::id thread = std::this_thread::get_id();
    ~EndRefresh() {
      manager.token_lock_.after_release([&m = manager, id = thread] {
        std::lock_guard g(m.refreshing_mutex_);
        m.refreshing_threads_.erase(
            std::find(m.refreshing_threads_.begin(), m.refreshing_threads_.end(), id));
      });
    }
  } end_refresh{*this};

  log_.info("Refreshing Vantrel access token");
  for (int attempt = 0; attempt < REFRESH_ATTEMPTS; ++attempt) {
    const bool last = attempt == REFRESH_ATTEMPTS - 1;
    const double delay = refresh_backoff(attempt);
    const auto current = snapshot();
    const std::string delay_text = format_real(delay);
    std::string failure;  // the description of this attempt's failure

    try {
      const AuthConfig config = config_();
      const HttpResponse r =
          post_token_form(config, {{"grant_type", "refresh_token"},
                                   {"client_id", config.client_id},
                                   {"client_secret", config.client_secret},
                                   {"refresh_token", current.refresh_token.value_or("")}});
      const int status = static_cast<int>(r.status);

      if (status >= 400) {
        // Redacted before it is cut (a cut token would no longer be found whole) and before the
        // tokens are cleared below; the event's text goes to the log as well.
        const std::string body = first_chars(redact(r.body), REFRESH_ERROR_BODY_LIMIT);
        log_.error("Token refresh HTTP %d: %s", status, body);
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

      const Json answer = parse_outside_json_or_discarded(r.body, "token endpoint answer");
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
        endpoint = without_trailing_slashes(std::move(*ep));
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

}  // namespace orvane
