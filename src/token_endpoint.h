#pragma once

// The platform's OAuth token endpoint: how a grant is posted to it and how its answer is read.
// Shared by the refresh and the sign-in's code exchange.

#include <optional>
#include <string>

#include "auth_config.h"
#include "auth_request.h"
#include "utils/form_encoding.h"
#include "utils/json_text.h"

namespace orvane {

inline constexpr double TOKEN_ENDPOINT_TIMEOUT = 30;

// POSTs `fields` as a form to the configured token URL, asking for JSON; whatever status comes
// back is returned. Throws HttpTransportError when no response was received.
HttpResponse post_token_form(const AuthConfig& config, const FormFields& fields);

// A member of the endpoint's answer that is a non-empty text, else absent.
std::optional<std::string> non_empty_text_member(const Json& answer, const char* name);

// An API endpoint as it is stored: without trailing "/".
std::string without_trailing_slashes(std::string url);

}  // namespace orvane
