#pragma once

// Decodes standard Base64 (RFC 4648: "+", "/", "=" padding), as the program encodes images
// (utils/base64.h), so that tests can look at what an event carries.

#include <optional>
#include <string>
#include <string_view>

namespace orvane::test {

// The bytes; absent when `text` is not padded Base64 of the standard alphabet.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace orvane::test
