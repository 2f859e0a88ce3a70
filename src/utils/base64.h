#pragma once

// Base64 (RFC 4648) of bytes: the standard alphabet with "=" padding, as images travel in
// events, and the URL-safe alphabet without padding, as tokens travel in URLs.

#include <string>
#include <string_view>

namespace orvane {

// "+" and "/" for 62 and 63, padded with "=" to a multiple of four characters.
std::string base64(std::string_view bytes);

// URL-safe Base64 ("-" and "_" for "+" and "/") without the trailing "=" signs.
std::string url_safe_base64(std::string_view bytes);

}  // namespace orvane
