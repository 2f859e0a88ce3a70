#pragma once

// How a refresh at the token endpoint is retried. The attempts, base and ceiling are the store's
// own; the request handler's retry settings do not apply to it.

#include <cstddef>

namespace orvane {

inline constexpr int REFRESH_ATTEMPTS = 3;
inline constexpr double REFRESH_BACKOFF_BASE = 1.0;
inline constexpr double REFRESH_BACKOFF_CEILING = 60.0;
// Longest part of a token endpoint's error body that is logged and passed on.
inline constexpr std::size_t REFRESH_ERROR_BODY_LIMIT = 500;

// Seconds to wait after failed attempt `attempt` (counting from 0).
double refresh_backoff(int attempt);

}  // namespace orvane
