#pragma once

// The organisation's service URLs resolved from its short name, the domain.

#include <array>
#include <optional>
#include <string>

#include "auth_config.h"
#include "logs/custom_logger.h"

namespace orvane {

inline constexpr std::array<const char*, 2> DEVELOPMENT_DOMAINS{"zariradadez", "vantrel"};

struct OrgUrls {
  std::optional<std::string> api;
  std::optional<std::string> dashboard;
};

// First match wins: a development domain takes the development URLs, a mapped domain its
// mapping, any other the default host pattern under the product's web domain. Exact and
// case-sensitive. Empty URLs come back absent.
OrgUrls resolve_org_urls(const std::string& domain, const AuthConfig& config, Logger& log);

}  // namespace orvane
