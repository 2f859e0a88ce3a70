#pragma once

// When tokens count as valid, when a refresh is due, and the status built from both.

#include <optional>

#include "token_state.h"

namespace orvane {

inline constexpr double TOKEN_BUFFER_SECONDS = 300;
// From this many seconds before the access token expires, a refresh is tried although the token
// is still valid.
inline constexpr double PROACTIVE_REFRESH_SECONDS = 600;
// Below this much refresh-token life (24 hours) the user is warned to sign in again soon.
inline constexpr double REAUTH_WARNING_SECONDS = 86400;

struct TokenStatus {
  bool has_access_token = false;
  bool has_refresh_token = false;
  bool access_token_valid = false;
  bool refresh_token_valid = false;
  std::optional<double> access_expires_in;
  std::optional<double> refresh_expires_in;
  bool needs_refresh_soon = false;  // always false
  bool needs_reauth_soon = false;
};

// Times are seconds since the Unix epoch.
// Set, and either without expiry or with more than TOKEN_BUFFER_SECONDS left.
bool access_token_valid_at(const TokenState& s, double now);
// Set, and either without expiry or not yet expired (no margin).
bool refresh_token_valid_at(const TokenState& s, double now);
// The access token has an expiry and is within PROACTIVE_REFRESH_SECONDS of it.
bool refresh_due_at(const TokenState& s, double now);
TokenStatus token_status_at(const TokenState& s, double now);

}  // namespace orvane
