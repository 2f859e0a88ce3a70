#pragma once

// Rules of the authorisation-code sign-in shared by the token store's sign-in methods and the
// local server.

#include <string>
#include <string_view>

#include "auth_config.h"

namespace orvane {

// Bytes of the CSPRNG behind an OAuth state; 43 characters of URL-safe Base64.
inline constexpr std::size_t OAUTH_STATE_BYTES = 32;

// VANTREL_REDIRECT_URI when set and non-empty, else the local server's callback on the loopback
// interface: "http://127.0.0.1:<port>/callback". The authorisation URL and the code exchange use
// the same text, as the platform requires.
std::string vantrel_redirect_uri(const AuthConfig& config, int port);

// The authorisation URL: the endpoint without its trailing "?"s, then "?" and the form-encoded
// client_id, response_type, redirect_uri, scope and state, in that order.
std::string vantrel_authorization_url(const AuthConfig& config, int port, const std::string& state);

}  // namespace orvane
