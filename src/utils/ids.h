#pragma once

#include <cstddef>
#include <string>

namespace orvane {

// All of these draw from a cryptographically secure source.
std::string uuid4();                            // random version-4 UUID, lower case
std::string url_safe_token(std::size_t bytes);  // URL-safe Base64 without padding
std::string hex_key(std::size_t bytes);         // lower-case hex, two digits per byte

}  // namespace orvane
