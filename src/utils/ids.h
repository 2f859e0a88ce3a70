#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane {

// All of these draw from the system's cryptographically secure source (platform/secure_random.h)
// and throw std::runtime_error if it fails.
std::string uuid4();                            // random version-4 UUID, lower case
std::string url_safe_token(std::size_t bytes);  // URL-safe Base64 without padding
std::string hex_key(std::size_t bytes);         // lower-case hex, two digits per byte

// URL-safe Base64 ("-" and "_" for "+" and "/") without the trailing "=" signs.
std::string url_safe_base64(std::string_view bytes);

}  // namespace orvane
