#include "token_validity.h"

#include <algorithm>

namespace orvane {

bool access_token_valid_at(const TokenState& s, double now) {
  if (!is_set(s.access_token)) return false;
  if (is_set(s.access_expires_at)) return now < *s.access_expires_at - TOKEN_BUFFER_SECONDS;
  return true;
}

bool refresh_token_valid_at(const TokenState& s, double now) {
  if (!is_set(s.refresh_token)) return false;
  if (is_set(s.refresh_expires_at)) return now < *s.refresh_expires_at;
  return true;
}

bool refresh_due_at(const TokenState& s, double now) {
  return is_set(s.access_expires_at) && now > *s.access_expires_at - PROACTIVE_REFRESH_SECONDS;
}

TokenStatus token_status_at(const TokenState& s, double now) {
  TokenStatus t;
  t.has_access_token = is_set(s.access_token);
  t.has_refresh_token = is_set(s.refresh_token);
  t.access_token_valid = access_token_valid_at(s, now);
  t.refresh_token_valid = refresh_token_valid_at(s, now);
  if (is_set(s.access_expires_at)) t.access_expires_in = std::max(0.0, *s.access_expires_at - now);
  if (is_set(s.refresh_expires_at)) {
    t.refresh_expires_in = std::max(0.0, *s.refresh_expires_at - now);
  }
  t.needs_refresh_soon = false;
  t.needs_reauth_soon = t.refresh_expires_in && *t.refresh_expires_in < REAUTH_WARNING_SECONDS;
  return t;
}

}  // namespace orvane
