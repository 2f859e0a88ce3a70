#include "auth_config.h"

#include "build_config.h"
#include "config.h"

namespace orvane {

AuthConfig auth_config_from_settings() {
  const Settings& s = settings();
  AuthConfig c;
  c.auth_url = s.vantrel_auth_url;
  c.token_url = s.vantrel_token_url;
  c.client_id = s.vantrel_client_id;
  c.client_secret = s.vantrel_client_secret;
  c.redirect_uri = s.vantrel_redirect_uri;
  c.dev_backend_url = s.dev_backend_url;
  c.dev_frontend_url = s.dev_frontend_url;
  c.domain_mappings = get_domain_mappings();
  c.product_web_domain = std::string(product_web_domain());
  return c;
}

}  // namespace orvane
