#include "http_get.h"

#include <httplib.h>

namespace orvane::scenario {

std::optional<Url> parse_http_url(const std::string& text) {
  static constexpr std::string_view kScheme = "http://";
  if (text.rfind(kScheme, 0) != 0) return std::nullopt;
  const std::string rest = text.substr(kScheme.size());
  const auto slash = rest.find_first_of("/?");
  const std::string authority = rest.substr(0, slash);
  Url url;
  url.target = slash == std::string::npos ? "/" : rest.substr(slash);
  if (url.target.front() == '?') url.target.insert(0, "/");
  const auto colon = authority.rfind(':');
  url.host = authority.substr(0, colon);
  if (colon != std::string::npos) {
    try {
      std::size_t used = 0;
      url.port = std::stoi(authority.substr(colon + 1), &used);
      if (used != authority.size() - colon - 1) return std::nullopt;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  if (url.host.empty() || url.port <= 0 || url.port > 65535) return std::nullopt;
  return url;
}

HttpAnswer http_request(const std::string& method, const std::string& url_text,
                        const std::string& json_body, int timeout_seconds) {
  HttpAnswer answer;
  const auto url = parse_http_url(url_text);
  if (!url) {
    answer.error = "not a plain-HTTP URL: " + url_text;
    return answer;
  }
  httplib::Client client(url->host, url->port);
  client.set_connection_timeout(timeout_seconds, 0);
  client.set_read_timeout(timeout_seconds, 0);
  client.set_write_timeout(timeout_seconds, 0);
  client.set_follow_location(false);
  httplib::Result result = method == "POST"
                               ? client.Post(url->target.c_str(), json_body, "application/json")
                               : client.Get(url->target.c_str());
  if (!result) {
    answer.error = httplib::to_string(result.error());
    return answer;
  }
  answer.status = result->status;
  answer.location = result->get_header_value("Location");
  answer.body = result->body;
  return answer;
}

}  // namespace orvane::scenario
