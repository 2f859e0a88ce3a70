#include "token_endpoint.h"

namespace orvane {

HttpResponse post_token_form(const AuthConfig& config, const FormFields& fields) {
  const HttpHeaders headers{{"Content-Type", "application/x-www-form-urlencoded"},
                            {"Accept", "application/json"}};
  return http_exchange("POST", config.token_url, headers, form_urlencode(fields), {},
                       Seconds(TOKEN_ENDPOINT_TIMEOUT));
}

std::optional<std::string> non_empty_text_member(const Json& answer, const char* name) {
  const auto it = answer.find(name);
  if (it == answer.end() || !it->is_string()) return std::nullopt;
  std::string text = it->get<std::string>();
  if (text.empty()) return std::nullopt;
  return text;
}

std::string without_trailing_slashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace orvane
