#include "server_request.h"

#include "utils/ascii_case.h"
#include "utils/form_encoding.h"

namespace orvane {

std::optional<std::string> ServerRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equal_ignoring_case(key, name)) return value;
  }
  return std::nullopt;
}

std::size_t ServerRequest::header_count(std::string_view name) const {
  std::size_t n = 0;
  for (const auto& field : headers) n += equal_ignoring_case(field.first, name);
  return n;
}

std::optional<std::string> ServerRequest::param(std::string_view name) const {
  for (const auto& [key, value] : query) {
    if (key == name) return value;
  }
  return std::nullopt;
}

ServerRequest parse_request_target(std::string_view target) {
  // The absolute form names the server too; what follows its authority is the origin form.
  for (const std::string_view scheme : {"http://", "https://"}) {
    if (target.size() >= scheme.size() &&
        equal_ignoring_case(target.substr(0, scheme.size()), scheme)) {
      const std::size_t path = target.find_first_of("/?", scheme.size());
      target = path == std::string_view::npos ? std::string_view("/") : target.substr(path);
      break;
    }
  }
  ServerRequest request;
  const std::size_t question = target.find('?');
  request.path = percent_decode(target.substr(0, question));
  if (request.path.empty()) request.path = "/";
  if (question != std::string_view::npos) {
    request.query = parse_form(target.substr(question + 1));
  }
  return request;
}

ServerAnswer ServerAnswer::redirect(const std::string& location, int status) {
  ServerAnswer answer;
  answer.status = status;
  answer.headers.emplace_back("Location", location);
  return answer;
}

}  // namespace orvane
