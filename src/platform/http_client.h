#pragma once

// The program's HTTP client: one exchange with a server, for the request handler, the token
// endpoint and the remote log sink. One file per system beside this header: libcurl on POSIX,
// WinHTTP on Windows (the user's proxy settings, the system's TLS and certificate store).

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "utils/ascii_case.h"
#include "utils/clock.h"

namespace orvane::platform {

// Header names compare without regard to case, so a caller's "content-type" replaces the default
// "Content-Type" instead of being sent beside it.
struct HeaderNameLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return ascii_lower(x) < ascii_lower(y);
    });
  }
};
using HttpHeaders = std::map<std::string, std::string, HeaderNameLess>;
using QueryParams = std::map<std::string, std::string>;

struct HttpResponse {
  long status = 0;
  std::string body;
};

// No response could be had: connection refused, name not resolved, time-out, or any other failure
// of the HTTP client itself.
class HttpTransportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The most of an answer's body that is read. The platform's answers (activity service, token
// endpoint) are a few kilobytes; reading stops past this, so a broken or hostile server cannot
// fill the memory, and the exchange fails as if no response had been received.
inline constexpr std::size_t MAX_RESPONSE_BYTES = std::size_t{4} << 20;

// What becomes of the answer's body.
enum class ResponseBody {
  kept,       // returned, up to MAX_RESPONSE_BYTES
  discarded,  // read to its end and dropped, whatever its length (the remote log sink)
};

// Sends one request and returns whatever status came back; throws HttpTransportError when no
// response was received, or when a kept body is longer than MAX_RESPONSE_BYTES. `data`, when
// given, is the request body; `params` are appended to the URL as a query string. `timeout`
// bounds the connection and the whole exchange. Only http and https are spoken and redirects are
// not followed, so a bearer token goes nowhere but to the URL it was meant for. No
// "Expect: 100-continue" round trip is made before a body.
HttpResponse http_exchange(const std::string& method, const std::string& url,
                           const HttpHeaders& headers, const std::optional<std::string>& data,
                           const QueryParams& params, Seconds timeout,
                           ResponseBody body = ResponseBody::kept);

// Shared by the system files (http_client.cpp).

// `url` with `params` form-encoded after "?", or after "&" when it has a query already.
std::string url_with_query(const std::string& url, const QueryParams& params);
// The failure of an answer longer than MAX_RESPONSE_BYTES.
HttpTransportError answer_too_long();

}  // namespace orvane::platform
