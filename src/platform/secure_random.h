#pragma once

// The system's cryptographically secure random source, for the OAuth state, the extension token,
// the server's key and version-4 UUIDs.

#include <cstddef>

namespace orvane::platform {

// Fills `count` bytes at `out`. False when the system's source failed; the bytes are then not to
// be used.
bool fill_secure_random(unsigned char* out, std::size_t count);

}  // namespace orvane::platform
