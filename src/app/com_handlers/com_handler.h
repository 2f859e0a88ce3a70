#pragma once

#include <optional>
#include <string>

#include "utils/json_text.h"

namespace orvane {

// A reader of the content worker's handler table: runs its operation named `action` ("get_content",
// "get_calendar_events", "get_sent_emails") with `args` as named arguments.
class ComHandler {
 public:
  virtual ~ComHandler() = default;
  // The operation's value in its JSON form (a record's object, a list of records as an array), or
  // absent when the operation returned nothing. Throws std::invalid_argument for an operation the
  // reader does not have; any other failure of the operation propagates as an exception.
  virtual std::optional<Json> call(const std::string& action, const Json& args) = 0;
};

}  // namespace orvane
