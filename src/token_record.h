#pragma once

// The record kept in the credential vault: one JSON object holding a sign-in.

#include <optional>
#include <string>

#include "token_state.h"
#include "utils/json_text.h"

namespace orvane {

// The vault entry's service and account names.
inline constexpr const char* KEYRING_SERVICE = "orvaned";
inline constexpr const char* KEYRING_CREDENTIAL_KEY = "vantrel_tokens";

// The members in the order they are written.
struct TokenData {
  std::string access_token;
  std::string refresh_token;
  std::optional<double> expires_at;
  std::optional<double> refresh_expires_at;
  std::string domain;
  std::string user_name;
  double saved_at = 0;
  std::optional<std::string> api_endpoint;
  std::optional<std::string> orgkey;

  Json to_json() const;
  // Reads any JSON value; throws std::runtime_error, describing the problem without quoting the
  // record, when it is not an object, a required member is missing or a member has the wrong type.
  static TokenData from_json(const Json& value);
  // The vault entry's text; throws as from_json does, and when the text is not JSON.
  static TokenData parse(const std::string& text);

  // The record of the store's fields, written at `saved_at`.
  static TokenData of(const TokenState& s, double saved_at);
};

}  // namespace orvane
