#include "org_endpoints.h"

#include <algorithm>

#include "auth_manager.h"

namespace orvane {

OrgUrls resolve_org_urls(const std::string& domain, const AuthConfig& config, Logger& log) {
  OrgUrls urls;
  const bool development = std::any_of(DEVELOPMENT_DOMAINS.begin(), DEVELOPMENT_DOMAINS.end(),
                                       [&](const char* d) { return domain == d; });
  if (development) {
    urls.api = config.dev_backend_url;
    urls.dashboard = config.dev_frontend_url;
  } else if (auto m = config.domain_mappings.find(domain); m != config.domain_mappings.end()) {
    if (auto a = m->second.find("api"); a != m->second.end()) urls.api = a->second;
    if (auto d = m->second.find("dashboard"); d != m->second.end()) urls.dashboard = d->second;
  } else if (!config.product_web_domain.empty()) {
    urls.api = "https://" + domain + "api." + config.product_web_domain;
    urls.dashboard = "https://" + domain + "." + config.product_web_domain;
  } else {
    log.error("No product web domain configured; cannot resolve the URLs of domain %s", domain);
  }
  urls.api = non_empty(std::move(urls.api));
  urls.dashboard = non_empty(std::move(urls.dashboard));
  return urls;
}

// ---------------------------------------------------------------------------------------------
// The store's organisation URLs

void AuthManager::_set_org_urls(const std::string& domain) {
  OrgUrls urls = resolve_org_urls(domain, config_(), log_);
  std::lock_guard g(state_mutex_);
  state_.api_base_url = std::move(urls.api);
  state_.dashboard_url = std::move(urls.dashboard);
}

std::optional<std::string> AuthManager::get_api_url() {
  const auto s = snapshot();
  if (is_set(s.api_base_url)) return s.api_base_url;
  if (!is_set(s.domain)) return std::nullopt;
  _set_org_urls(*s.domain);
  return non_empty(snapshot().api_base_url);
}

std::optional<std::string> AuthManager::get_dashboard_url() {
  const auto s = snapshot();
  if (is_set(s.dashboard_url)) return s.dashboard_url;
  if (!is_set(s.domain)) return std::nullopt;
  _set_org_urls(*s.domain);
  return non_empty(snapshot().dashboard_url);
}

}  // namespace orvane
