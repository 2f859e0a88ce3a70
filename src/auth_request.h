#pragma once

// Every call from the program to the platform's services: one HTTP exchange through the platform
// layer's HTTP client, and the authenticated request handler on top of it (headers, bearer token,
// camelCase keys, retries with back-off, one token re-fetch after an authentication failure).

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "logs/custom_logger.h"
#include "platform/http_client.h"
#include "utils/clock.h"
#include "utils/form_encoding.h"
#include "utils/json_text.h"

namespace orvane {

// ---------------------------------------------------------------------------------------------
// One HTTP exchange: the platform layer's HTTP client (platform/http_client.h), named here as the
// request handler's callers know it.

using platform::HeaderNameLess;
using platform::http_exchange;
using platform::HttpHeaders;
using platform::HttpResponse;
using platform::HttpTransportError;
using platform::MAX_RESPONSE_BYTES;
using platform::QueryParams;

// Form bodies of the token endpoint are built with form_urlencode of utils/form_encoding.h.

// ---------------------------------------------------------------------------------------------
// The authenticated request handler

inline constexpr std::array<int, 2> AUTH_ERROR_CODES{401, 403};
inline constexpr std::array<std::string_view, 5> AUTH_ERROR_KEYWORDS{
    "invalid token", "token expired", "forbidden", "unauthorized", "authentication"};
inline constexpr std::array<int, 4> RETRY_ERROR_CODES{500, 502, 503, 504};
inline constexpr std::array<int, 1> RATE_LIMIT_CODES{429};
inline constexpr double DEFAULT_TIMEOUT = 30;  // seconds, per attempt
inline constexpr int DEFAULT_MAX_RETRIES = 3;  // attempts per call, counting the first
inline constexpr double DEFAULT_BASE_DELAY = 1.0;
inline constexpr double DEFAULT_MAX_DELAY = 30.0;
inline constexpr int RATE_LIMIT_DELAY = 60;  // seconds
// The most of a failed answer's body, in characters, that goes into an error text and its log
// line (after redaction; a longer body is cut and its whole length noted).
inline constexpr std::size_t ERROR_BODY_LIMIT = 4096;

inline constexpr const char* SUPPORTED_HTTP_METHODS[] = {"GET", "POST", "PUT", "DELETE", "PATCH"};

// Every failure of a call to the platform's services.
class RequestError : public std::runtime_error {
 public:
  explicit RequestError(const std::string& message, std::optional<int> status_code = std::nullopt,
                        bool is_auth_error = false, bool is_network_error = false)
      : std::runtime_error(message),
        status_code(status_code),
        is_auth_error(is_auth_error),
        is_network_error(is_network_error) {}

  std::optional<int> status_code;  // HTTP status of the response; absent without one
  bool is_auth_error;              // the user must sign in again, or the token was refused
  bool is_network_error;           // no response after all attempts
};

// Where the handler gets the bearer token and the organisation's API base URL. The token store
// (auth_manager) is the one in the program; tests give their own.
class TokenSource {
 public:
  virtual ~TokenSource() = default;
  virtual std::optional<std::string> get_valid_access_token() = 0;
  virtual std::optional<std::string> get_api_url() = 0;
};

// The sending logic and the one piece of state shared between calls, the held API base URL.
class AuthenticatedRequestHandler {
 public:
  // Asks `tokens` for the API base URL at once. Waits (back-off, rate limit) go through `clock`.
  AuthenticatedRequestHandler(TokenSource& tokens, Clock& clock, Logger& log,
                              Seconds timeout = Seconds(DEFAULT_TIMEOUT));
  virtual ~AuthenticatedRequestHandler() = default;
  AuthenticatedRequestHandler(const AuthenticatedRequestHandler&) = delete;
  AuthenticatedRequestHandler& operator=(const AuthenticatedRequestHandler&) = delete;

  // Builds the URL, headers and JSON body and makes up to max_retries attempts. Returns the
  // result map; throws RequestError, and nothing else, on every failure.
  Json _send_request(const std::string& endpoint, const std::string& method = "GET",
                     const std::optional<Json>& body = std::nullopt,
                     const HttpHeaders& headers = {}, const QueryParams& query_params = {},
                     const std::optional<std::string>& base_url = std::nullopt);

  // 401/403, or a body naming an authentication problem (any letter case).
  static bool _is_auth_error(int status_code, const std::string& response_text = "");
  static bool _should_retry(int status_code);
  // One exchange. The method is compared upper-cased; any other than SUPPORTED_HTTP_METHODS
  // throws std::invalid_argument("Unsupported HTTP method: ...").
  HttpResponse _make_http_request(const std::string& method, const std::string& url,
                                  const HttpHeaders& headers,
                                  const std::optional<std::string>& data,
                                  const QueryParams& params);

  // snake_case to lowerCamelCase: event_source_kind -> eventSourceKind, user_ID -> userId.
  static std::string _to_camel(const std::string& key);
  // _to_camel on every object key at every depth, arrays included; values are left alone.
  static Json _camel_dict(const Json& value);

  // The wait after failed attempt `attempt` (from 0): min(base_delay * 2^attempt, max_delay).
  double backoff_delay(int attempt) const;

  std::optional<std::string> api_base_url() const;

  const int max_retries = DEFAULT_MAX_RETRIES;
  const double base_delay = DEFAULT_BASE_DELAY;
  const double max_delay = DEFAULT_MAX_DELAY;
  const Seconds timeout;

 protected:
  Logger& log_;

 private:
  Json attempt_loop(const std::string& method, const std::string& url, HttpHeaders headers,
                    const std::optional<std::string>& data, const QueryParams& params);
  void hold_api_base_url(std::optional<std::string> url);

  TokenSource& tokens_;
  Clock& clock_;
  mutable std::mutex base_url_mutex_;
  std::optional<std::string> _api_base_url;
};

// Options of make_request, in the order callers name them:
//   make_request("/activity-service/activity-events", "POST",
//                {.body = event, .headers = {{"Content-Type", "application/json"}}, .base_url =
//                gw});
struct RequestOptions {
  std::optional<Json> body{};
  HttpHeaders headers{};
  QueryParams query_params{};
  std::optional<std::string> base_url{};
};

// The two entry points.
class Request : public AuthenticatedRequestHandler {
 public:
  // What make_request does after an authentication failure, before it throws; the program installs
  // the tray's signed-out look. A failure inside it is logged as "Error updating icon: ..." and
  // does not change the error the caller gets.
  using AuthFailureDisplay = std::function<void()>;

  // Without `on_auth_failure` nothing happens after an authentication failure.
  Request(TokenSource& tokens, Clock& clock, Logger& log,
          Seconds timeout = Seconds(DEFAULT_TIMEOUT), AuthFailureDisplay on_auth_failure = {});

  // A live call. On a RequestError with is_auth_error, on_auth_failure runs first.
  Json make_request(const std::string& endpoint, const std::string& method = "GET",
                    const RequestOptions& options = {});
  // Re-sending a stored request (offline queue): no extra headers, no query, no user interface.
  // Note the order of the first two arguments.
  Json make_raw_request(const std::string& method, const std::string& endpoint,
                        const std::optional<Json>& body = std::nullopt,
                        const std::optional<std::string>& base_url = std::nullopt);

 private:
  AuthFailureDisplay on_auth_failure_;
};

// The process-wide handler over auth_manager(), the system clock and the application logger; after
// an authentication failure it shows the tray's signed-out look. Built by the program
// (app/program.cpp) at its first use.
Request& request_manager();

}  // namespace orvane
