#pragma once

// The token store's fields at one moment, and what counts as set.

#include <optional>
#include <string>

namespace orvane {

struct TokenState {
  std::optional<std::string> access_token;
  std::optional<std::string> refresh_token;
  std::optional<double> access_expires_at;
  std::optional<double> refresh_expires_at;
  bool authenticated = false;
  std::optional<std::string> domain;
  std::optional<std::string> api_base_url;
  std::optional<std::string> dashboard_url;
  std::optional<std::string> user_name;
  std::optional<std::string> vantrel_api_endpoint;
  std::optional<std::string> orgkey;
  std::optional<std::string> oauth_state;
};

// A text counts as set when present and not empty; a time when present and not zero.
inline bool is_set(const std::optional<std::string>& text) {
  return text && !text->empty();
}
inline bool is_set(const std::optional<double>& time) {
  return time && *time != 0;
}

// The text when set, else absent.
inline std::optional<std::string> non_empty(std::optional<std::string> text) {
  if (!is_set(text)) return std::nullopt;
  return text;
}

}  // namespace orvane
