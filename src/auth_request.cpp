#include "auth_request.h"

#include <utf8proc.h>

#include <algorithm>
#include <cmath>

#include "utils/ascii_case.h"
#include "utils/json_parse.h"
#include "utils/redaction.h"
#include "utils/text_folding.h"

namespace orvane {

// ---------------------------------------------------------------------------------------------
// The authenticated request handler

AuthenticatedRequestHandler::AuthenticatedRequestHandler(TokenSource& tokens, Clock& clock,
                                                         Logger& log, Seconds timeout)
    : timeout(timeout), log_(log), tokens_(tokens), clock_(clock) {
  hold_api_base_url(tokens_.get_api_url());
}

std::optional<std::string> AuthenticatedRequestHandler::api_base_url() const {
  std::lock_guard lock(base_url_mutex_);
  return _api_base_url;
}

void AuthenticatedRequestHandler::hold_api_base_url(std::optional<std::string> url) {
  if (!url || url->empty()) return;
  std::lock_guard lock(base_url_mutex_);
  _api_base_url = std::move(url);
}

bool AuthenticatedRequestHandler::_is_auth_error(int status_code,
                                                 const std::string& response_text) {
  if (std::find(AUTH_ERROR_CODES.begin(), AUTH_ERROR_CODES.end(), status_code) !=
      AUTH_ERROR_CODES.end()) {
    return true;
  }
  const std::string text = to_lower_ascii(response_text);
  return std::any_of(AUTH_ERROR_KEYWORDS.begin(), AUTH_ERROR_KEYWORDS.end(),
                     [&](std::string_view k) { return text.find(k) != std::string::npos; });
}

bool AuthenticatedRequestHandler::_should_retry(int status_code) {
  if (status_code == 401 || status_code == 403) return false;
  if (std::find(RATE_LIMIT_CODES.begin(), RATE_LIMIT_CODES.end(), status_code) !=
      RATE_LIMIT_CODES.end()) {
    return true;
  }
  if (status_code >= 400 && status_code <= 499) return false;
  // RETRY_ERROR_CODES and every other server error.
  return status_code >= 500;
}

HttpResponse AuthenticatedRequestHandler::_make_http_request(const std::string& method,
                                                             const std::string& url,
                                                             const HttpHeaders& headers,
                                                             const std::optional<std::string>& data,
                                                             const QueryParams& params) {
  const std::string m = to_upper_ascii(method);
  if (std::none_of(std::begin(SUPPORTED_HTTP_METHODS), std::end(SUPPORTED_HTTP_METHODS),
                   [&](const char* s) { return m == s; })) {
    throw std::invalid_argument("Unsupported HTTP method: " + method);
  }
  std::optional<std::string> body;
  if (data && !data->empty()) body = data;
  return http_exchange(m, url, headers, body, params, timeout);
}

namespace {

// The piece with its first letter upper-cased and the rest lower-cased, each letter by its simple
// Unicode case mapping (custom metadata names need not be ASCII). A first byte that does not
// start valid UTF-8 is kept as it is.
std::string capitalised(const std::string& piece) {
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(piece.data());
  utf8proc_int32_t cp = 0;
  const utf8proc_ssize_t len =
      utf8proc_iterate(bytes, static_cast<utf8proc_ssize_t>(piece.size()), &cp);
  if (len <= 0) return piece.substr(0, 1) + to_lower_utf8(std::string_view(piece).substr(1));
  utf8proc_uint8_t upper[4];
  const utf8proc_ssize_t n = utf8proc_encode_char(utf8proc_toupper(cp), upper);
  return std::string(reinterpret_cast<const char*>(upper), static_cast<std::size_t>(n)) +
         to_lower_utf8(std::string_view(piece).substr(static_cast<std::size_t>(len)));
}

}  // namespace

std::string AuthenticatedRequestHandler::_to_camel(const std::string& key) {
  std::string out;
  std::size_t start = 0;
  bool first = true;
  for (;;) {
    const std::size_t end = key.find('_', start);
    const std::string piece =
        key.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (first) {
      out += piece;
      first = false;
    } else if (!piece.empty()) {
      out += capitalised(piece);
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

Json AuthenticatedRequestHandler::_camel_dict(const Json& value) {
  if (value.is_object()) {
    Json out = Json::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
      out[_to_camel(it.key())] = _camel_dict(it.value());
    }
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(_camel_dict(item));
    return out;
  }
  return value;
}

double AuthenticatedRequestHandler::backoff_delay(int attempt) const {
  return std::min(base_delay * std::pow(2.0, attempt), max_delay);
}

Json AuthenticatedRequestHandler::_send_request(const std::string& endpoint,
                                                const std::string& method,
                                                const std::optional<Json>& body,
                                                const HttpHeaders& headers,
                                                const QueryParams& query_params,
                                                const std::optional<std::string>& base_url) {
  // An empty base URL counts as none given: callers pass the gateway URL, which may be absent.
  const bool base_given = base_url && !base_url->empty();
  try {
    if (!base_given && !api_base_url()) {
      hold_api_base_url(tokens_.get_api_url());
      if (!api_base_url()) {
        throw RequestError("Unable to connect to Orvane servers. Please log in again.",
                           std::nullopt, true);
      }
    }

    HttpHeaders request_headers{{"Content-Type", "application/vnd.api+json"},
                                {"Accept", "application/vnd.api+json"}};
    for (const auto& [name, value] : headers) request_headers[name] = value;

    const auto token = tokens_.get_valid_access_token();
    if (!token || token->empty()) {
      throw RequestError("Your session has expired. Please log in again to continue tracking.",
                         std::nullopt, true);
    }
    request_headers["Authorization"] = "Bearer " + *token;

    if (!base_given) hold_api_base_url(tokens_.get_api_url());
    std::string base;
    if (base_given) {
      base = *base_url;
    } else if (auto held = api_base_url()) {
      base = *held;
    }
    const std::size_t path_start = endpoint.find_first_not_of('/');
    const std::string url =
        base + "/" + (path_start == std::string::npos ? "" : endpoint.substr(path_start));

    std::optional<std::string> data;
    if (body && !body->is_null() && !body->empty()) data = to_json_text(_camel_dict(*body));

    return attempt_loop(method, url, std::move(request_headers), data, query_params);
  } catch (const RequestError&) {
    throw;
  } catch (const std::exception& e) {
    // Bad input to the request (an unsupported method, a body that cannot be written as JSON).
    log_.exception("Data error during request: %s", e.what());
    throw RequestError(std::string("Request processing error: ") + e.what());
  }
}

Json AuthenticatedRequestHandler::attempt_loop(const std::string& method, const std::string& url,
                                               HttpHeaders headers,
                                               const std::optional<std::string>& data,
                                               const QueryParams& params) {
  bool token_refetched = false;
  // A server may quote the request back in its error text; the bearer tokens of the call go no
  // further than the request itself (not into the error text, which callers log).
  std::vector<std::string> sent_tokens;
  if (auto auth = headers.find("Authorization"); auth != headers.end()) {
    sent_tokens.push_back(auth->second.substr(std::string_view("Bearer ").size()));
  }
  for (int attempt = 0; attempt < max_retries; ++attempt) {
    const bool last = attempt == max_retries - 1;
    HttpResponse response;
    try {
      response = _make_http_request(method, url, headers, data, params);
    } catch (const HttpTransportError& e) {
      log_.error("Network error on attempt %d: %s", attempt + 1, e.what());
      if (!last) {
        const double delay = backoff_delay(attempt);
        log_.warning("Retrying request in %ss due to network error", format_real(delay));
        clock_.sleep_for(Seconds(delay));
        continue;
      }
      throw RequestError(
          "Unable to connect to Orvane servers. Please check your internet connection and try "
          "again.",
          std::nullopt, false, true);
    }

    const int status = static_cast<int>(response.status);
    if (status >= 200 && status <= 299) {
      if (status == 204) return Json{{"status", "success"}, {"data", nullptr}};
      Json parsed = response.body.empty()
                        ? Json(Json::value_t::discarded)
                        : parse_outside_json_or_discarded(response.body, "service answer");
      if (parsed.is_discarded()) return Json{{"data", response.body}, {"status", "success"}};
      return parsed;
    }

    const bool auth_error = _is_auth_error(status, response.body);
    if (auth_error && !token_refetched) {
      log_.warning("Auth error detected (status %d), attempting token refresh", status);
      token_refetched = true;
      const auto token = tokens_.get_valid_access_token();
      if (token && !token->empty()) {
        headers["Authorization"] = "Bearer " + *token;
        sent_tokens.push_back(*token);
        continue;  // straight to the next attempt, no wait
      }
      throw RequestError(
          "Authentication failed. Your session has expired and could not be renewed. Please log "
          "in again.",
          status, true);
    }

    if (_should_retry(status) && !last) {
      if (std::find(RATE_LIMIT_CODES.begin(), RATE_LIMIT_CODES.end(), status) !=
          RATE_LIMIT_CODES.end()) {
        log_.warning("Rate limited (429), waiting %ds before retry", RATE_LIMIT_DELAY);
        clock_.sleep_for(Seconds(RATE_LIMIT_DELAY));
      } else {
        const double delay = backoff_delay(attempt);
        log_.warning("Request failed with status %d, retrying in %ss", status, format_real(delay));
        clock_.sleep_for(Seconds(delay));
      }
      continue;
    }

    // Redacted first, then cut: a token across the cut would otherwise leave its front part.
    const std::string message =
        "Request failed with status " + std::to_string(status) + ": " +
        excerpt_noting_length(redact_secrets(response.body, sent_tokens), ERROR_BODY_LIMIT);
    log_.error("%s", message);
    throw RequestError(message, status, auth_error);
  }
  // Only reached when a token re-fetch took the last attempt.
  throw RequestError("Request failed after " + std::to_string(max_retries) + " attempts");
}

// ---------------------------------------------------------------------------------------------
// The entry points

Request::Request(TokenSource& tokens, Clock& clock, Logger& log, Seconds timeout,
                 AuthFailureDisplay on_auth_failure)
    : AuthenticatedRequestHandler(tokens, clock, log, timeout),
      on_auth_failure_(std::move(on_auth_failure)) {}

Json Request::make_request(const std::string& endpoint, const std::string& method,
                           const RequestOptions& options) {
  try {
    return _send_request(endpoint, method, options.body, options.headers, options.query_params,
                         options.base_url);
  } catch (const RequestError& e) {
    if (e.is_auth_error) {
      try {
        if (on_auth_failure_) on_auth_failure_();
      } catch (const std::exception& ui) {
        log_.error("Error updating icon: %s", ui.what());
      } catch (...) {
        log_.error("Error updating icon: %s", "unknown error");
      }
    }
    throw;
  }
}

Json Request::make_raw_request(const std::string& method, const std::string& endpoint,
                               const std::optional<Json>& body,
                               const std::optional<std::string>& base_url) {
  return _send_request(endpoint, method, body, {}, {}, base_url);
}

}  // namespace orvane
