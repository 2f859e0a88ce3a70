#pragma once

// The one reader of JSON text that comes from outside the process: the services' answers, the
// stored token record, the queue file, the worker's records and the stand-in session files.
//
// Text is refused before any value is built when it nests deeper than OUTSIDE_JSON_MAX_DEPTH or
// is longer than the caller's size limit. The value type copies its members recursively, so a
// deeper value would overflow the stack while it is being built, written or converted; no value
// that reaches the rest of the program is deeper than the limit.

#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string_view>

#include "utils/json_text.h"

namespace orvane {

// Deepest nesting of arrays and objects accepted; far beyond anything the system writes or reads.
inline constexpr std::size_t OUTSIDE_JSON_MAX_DEPTH = 256;
inline constexpr std::size_t OUTSIDE_JSON_NO_SIZE_LIMIT = std::numeric_limits<std::size_t>::max();

// Outside text that was refused or does not parse. The message names what was read and why, and
// never quotes the text (it may carry a token).
class OutsideJsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses `text`; `what` names it in the error ("token endpoint answer"). Throws OutsideJsonError
// for text that is too deep, too long or not JSON.
Json parse_outside_json(std::string_view text, std::string_view what,
                        std::size_t max_bytes = OUTSIDE_JSON_NO_SIZE_LIMIT);

// The same for callers that take text which is not JSON as plain data: such text gives a
// discarded value. Text that is too deep or too long still throws OutsideJsonError.
Json parse_outside_json_or_discarded(std::string_view text, std::string_view what,
                                     std::size_t max_bytes = OUTSIDE_JSON_NO_SIZE_LIMIT);

// The deepest nesting of brackets outside strings in `text`, counted without building anything;
// stops counting once `limit` is passed. For JSON text this is the nesting depth of its value.
std::size_t json_nesting_depth(std::string_view text, std::size_t limit);

}  // namespace orvane
