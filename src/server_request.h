#pragma once

// One request to the local server and its answer, as the routes see them: no HTTP library in
// sight, so that the routes and their checks are plain functions of what came in.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane {

using HeaderFields = std::vector<std::pair<std::string, std::string>>;

struct ServerRequest {
  std::string method;  // as sent, e.g. "GET"
  // The path of the target, percent-decoded ("+" stays "+"), without the query.
  std::string path;
  // The query's fields in order, decoded as a form ("+" is a space).
  std::vector<std::pair<std::string, std::string>> query;
  HeaderFields headers;  // in order, names as sent

  // The first header of that name (compared without regard to case); absent when none.
  std::optional<std::string> header(std::string_view name) const;
  std::size_t header_count(std::string_view name) const;
  // The first query field of that name (compared exactly); absent when none.
  std::optional<std::string> param(std::string_view name) const;
};

// The request of a request-target as sent ("/path?query", or the absolute form
// "http://host/path?query"); the method and headers are filled in by the caller.
ServerRequest parse_request_target(std::string_view target);

struct ServerAnswer {
  int status = 200;
  std::string content_type;  // empty: none sent
  std::string body;
  HeaderFields headers;  // further headers (Location, Allow, ...)
  // Set for an event stream: the body is its first message and the connection stays open until
  // the client goes away or the server stops. Held for as long as the stream is open.
  std::shared_ptr<void> stream;

  static ServerAnswer redirect(const std::string& location, int status = 302);
};

}  // namespace orvane
