#pragma once

// Plain-HTTP requests of the scenario player, one connection each, redirects never followed.

#include <optional>
#include <string>

namespace orvane::scenario {

struct Url {
  std::string host;
  int port = 80;
  std::string target;  // path and query, "/" at least
};

// "http://host[:port][/target]"; absent for anything else (https included: the stand-in
// platform and the program's local server speak plain HTTP).
std::optional<Url> parse_http_url(const std::string& text);

struct HttpAnswer {
  int status = 0;  // 0: no answer (refused, timed out)
  std::string location;
  std::string body;
  std::string error;
};

HttpAnswer http_request(const std::string& method, const std::string& url,
                        const std::string& json_body = {}, int timeout_seconds = 10);

}  // namespace orvane::scenario
