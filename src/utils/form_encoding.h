#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane {

using FormFields = std::vector<std::pair<std::string, std::string>>;

// Unreserved characters (letters, digits, "-._~") as they are, everything else as %XX.
std::string percent_encode(std::string_view text);
// The same for an application/x-www-form-urlencoded body: a space becomes "+".
std::string form_quote(std::string_view text);
// "name=value&..." with both sides quoted, in the given order.
std::string form_urlencode(const FormFields& fields);

// %XX as its byte; a "%" not followed by two hex digits stays as it is. "+" is a space only in a
// form or query string (`plus_as_space`), never in a URL's path.
std::string percent_decode(std::string_view text, bool plus_as_space = false);
// "+" as a space and %XX as its byte; a "%" not followed by two hex digits stays as it is.
std::string form_decode(std::string_view text);
// The fields of a form body or query string, in order; a field without "=" has an empty value.
FormFields parse_form(std::string_view text);

}  // namespace orvane
