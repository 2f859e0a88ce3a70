// The OAuth authorisation page and token endpoint, and the tokens they issue.
#include "standin_platform.h"

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "http_answers.h"
#include "utils/base64.h"
#include "utils/form_encoding.h"

namespace orvane::standin_platform {
namespace {

std::string random_token(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1)
    throw std::runtime_error("no random bytes");
  return url_safe_base64(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
}

// An application/x-www-form-urlencoded body; a repeated field keeps its first value.
std::map<std::string, std::string> form_fields(const std::string& body) {
  std::map<std::string, std::string> fields;
  for (auto& [name, value] : parse_form(body)) fields.emplace(std::move(name), std::move(value));
  return fields;
}

}  // namespace

bool Platform::redirect_allowed(const std::string& uri) const {
  if (!config_.redirect_uris.empty()) {
    return std::find(config_.redirect_uris.begin(), config_.redirect_uris.end(), uri) !=
           config_.redirect_uris.end();
  }
  // A desktop client's loopback redirect: http://127.0.0.1[:port]/..., http://localhost...,
  // http://[::1]...; no user information, which could hide another host.
  static constexpr std::string_view kScheme = "http://";
  if (uri.rfind(kScheme, 0) != 0) return false;
  const std::size_t end = uri.find_first_of("/?#", kScheme.size());
  const std::string authority = uri.substr(
      kScheme.size(), end == std::string::npos ? std::string::npos : end - kScheme.size());
  if (authority.find('@') != std::string::npos) return false;
  std::string host = authority;
  if (const std::size_t colon = authority.rfind(':');
      colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
    const std::string port = authority.substr(colon + 1);
    if (port.empty() ||
        !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
      return false;
    host = authority.substr(0, colon);
  }
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

bool Platform::client_matches(const std::string& id, const std::string& secret) const {
  if (id != config_.client_id) return false;
  if (secret.size() != config_.client_secret.size()) return false;
  return CRYPTO_memcmp(secret.data(), config_.client_secret.data(), secret.size()) == 0;
}

void Platform::handle_authorize(const httplib::Request& req, httplib::Response& res) {
  const std::string client_id = req.get_param_value("client_id");
  const std::string redirect_uri = req.get_param_value("redirect_uri");
  const std::string state = req.get_param_value("state");
  // Without a known client and a registered redirect URI the browser is not sent anywhere.
  if (client_id != config_.client_id) {
    res.status = 400;
    res.set_content("Unknown client_id", "text/plain");
    return;
  }
  if (!redirect_allowed(redirect_uri)) {
    res.status = 400;
    res.set_content("redirect_uri is not registered for this client", "text/plain");
    return;
  }
  std::string location = redirect_uri + (redirect_uri.find('?') == std::string::npos ? "?" : "&");
  std::unique_lock lock(mutex_);
  if (req.get_param_value("response_type") != "code") {
    location += "error=unsupported_response_type";
  } else if (authorize_error_) {
    location += "error=" + percent_encode(*authorize_error_);
    if (!authorize_error_description_.empty())
      location += "&error_description=" + percent_encode(authorize_error_description_);
  } else {
    const std::string code = random_token(24);
    codes_[code] = AuthCode{client_id, redirect_uri, Clock::now() + AUTH_CODE_LIFETIME};
    location += "code=" + percent_encode(code);
  }
  lock.unlock();
  if (req.has_param("state")) location += "&state=" + percent_encode(state);
  res.status = 302;
  res.set_header("Location", location);
}

Json Platform::issue_tokens_locked(std::chrono::seconds access_lifetime) {
  const auto now = Clock::now();
  const std::string access = random_token(32);
  const std::string refresh = random_token(32);
  access_tokens_[access] = AccessToken{now + access_lifetime};
  refresh_tokens_[refresh] = RefreshToken{now + REFRESH_TOKEN_LIFETIME};
  return Json{{"access_token", access},
              {"token_type", "Bearer"},
              {"expires_in", access_lifetime.count()},
              {"refresh_token", refresh},
              {"api_endpoint", config_.api_endpoint.empty() ? base_url() : config_.api_endpoint},
              {"orgkey", config_.orgkey}};
}

Json Platform::issue_tokens(std::optional<std::chrono::seconds> access_lifetime) {
  std::lock_guard lock(mutex_);
  return issue_tokens_locked(access_lifetime.value_or(config_.access_token_lifetime));
}

void Platform::handle_token(const httplib::Request& req, httplib::Response& res) {
  res.set_header("Cache-Control", "no-store");
  if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) != 0) {
    answer_error(res, 400, "invalid_request", "the body must be a form");
    return;
  }
  auto form = form_fields(req.body);
  if (!client_matches(form["client_id"], form["client_secret"])) {
    answer_error(res, 401, "invalid_client");
    return;
  }
  const std::string grant = form["grant_type"];
  std::lock_guard lock(mutex_);
  const auto now = Clock::now();
  if (grant == "authorization_code") {
    const auto it = codes_.find(form["code"]);
    if (it == codes_.end() || it->second.expires_at < now ||
        it->second.client_id != form["client_id"]) {
      answer_error(res, 400, "invalid_grant", "unknown or expired code");
      return;
    }
    // The redirect URI must be the one the code was issued for.
    if (it->second.redirect_uri != form["redirect_uri"]) {
      answer_error(res, 400, "invalid_grant", "redirect_uri does not match");
      return;
    }
    codes_.erase(it);  // a code is good for one exchange
    answer_json(res, 200, issue_tokens_locked(config_.access_token_lifetime));
  } else if (grant == "refresh_token") {
    const auto it = refresh_tokens_.find(form["refresh_token"]);
    if (it == refresh_tokens_.end() || it->second.expires_at < now) {
      answer_error(res, 400, "invalid_grant", "unknown or expired refresh token");
      return;
    }
    refresh_tokens_.erase(it);  // rotated: the answer carries the new one
    answer_json(res, 200, issue_tokens_locked(config_.access_token_lifetime));
  } else {
    answer_error(res, 400, "unsupported_grant_type");
  }
}

void Platform::set_authorize_error(std::optional<std::string> error, std::string description) {
  std::lock_guard lock(mutex_);
  authorize_error_ = std::move(error);
  authorize_error_description_ = std::move(description);
}
}  // namespace orvane::standin_platform
