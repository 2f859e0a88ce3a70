#include "config.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <variant>

#include <nlohmann/json.hpp>

#include "build_config.h"
#include "dotenv.h"
#include "utils/ascii_case.h"
#include "utils/ids.h"
#include "utils/no_destructor.h"
#include "utils/trim.h"

namespace orvane {
namespace {

enum class Kind {
  required_text,
  optional_text,
  domain_mappings,
  integer,
  real,
  app_list,
  site_list
};

using Member =
    std::variant<std::string Settings::*, std::optional<std::string> Settings::*,
                 long long Settings::*, double Settings::*, std::vector<std::string> Settings::*>;

struct FieldSpec {
  std::string_view key;
  Kind kind;
  Member member;
  // Bounds of an integer field, both included; the unbounded ones take any long long.
  std::optional<std::pair<long long, long long>> range = std::nullopt;
  // An integer field whose 0 turns something off: 0 is taken besides the range.
  bool zero_is_off = false;
};

// Every key the record declares, in the order the record declares them.
const FieldSpec kFields[] = {
    {"WORKOS_API_KEY", Kind::optional_text, &Settings::workos_api_key},
    {"WORKOS_CLIENT_ID", Kind::optional_text, &Settings::workos_client_id},
    {"VANTREL_CLIENT_ID", Kind::required_text, &Settings::vantrel_client_id},
    {"VANTREL_CLIENT_SECRET", Kind::required_text, &Settings::vantrel_client_secret},
    {"VANTREL_AUTH_URL", Kind::required_text, &Settings::vantrel_auth_url},
    {"VANTREL_TOKEN_URL", Kind::required_text, &Settings::vantrel_token_url},
    {"VANTREL_REDIRECT_URI", Kind::optional_text, &Settings::vantrel_redirect_uri},
    {"DEV_BACKEND_URL", Kind::optional_text, &Settings::dev_backend_url},
    {"DEV_FRONTEND_URL", Kind::optional_text, &Settings::dev_frontend_url},
    {"ACTIVITY_GATEWAY_URL", Kind::optional_text, &Settings::activity_gateway_url},
    {"DOMAIN_MAPPINGS", Kind::domain_mappings, &Settings::domain_mappings},
    {"BETTER_STACK_SOURCE_TOKEN", Kind::optional_text, &Settings::better_stack_source_token},
    {"COM_REQUEST_TIMEOUT", Kind::integer, &Settings::com_request_timeout,
     std::pair{1LL, COM_REQUEST_TIMEOUT_MAX}},
    {"DEFAULT_REQUEST_TIMEOUT", Kind::integer, &Settings::default_request_timeout},
    {"MAX_RETRIES", Kind::integer, &Settings::max_retries},
    {"BASE_DELAY", Kind::real, &Settings::base_delay},
    {"MAX_DELAY", Kind::real, &Settings::max_delay},
    {"SERVER_PORT_MIN", Kind::integer, &Settings::server_port_min},
    {"SERVER_PORT_MAX", Kind::integer, &Settings::server_port_max},
    {"SERVER_SECRET_KEY", Kind::optional_text, &Settings::server_secret_key},
    {"IDLE_TIMEOUT", Kind::integer, &Settings::idle_timeout,
     std::pair{IDLE_TIMEOUT_SETTING_MIN, IDLE_TIMEOUT_SETTING_MAX}, true},
    {"EXCLUDED_APPS", Kind::app_list, &Settings::excluded_apps},
    {"EXCLUDED_SITES", Kind::site_list, &Settings::excluded_sites},
};

// A value as it appears in a reason: quoted, control characters escaped, always one line.
std::string quoted(const std::string& value) {
  return nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Whole numbers only: optional sign, digits, blanks around.
std::optional<std::string> parse_integer(std::string_view key, const std::string& raw,
                                         long long& out) {
  std::string_view t = trim(raw);
  bool negative = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  if (!all_digits(t)) return std::string(key) + " must be a whole number, got " + quoted(raw);
  const std::string text = (negative ? "-" : "") + std::string(t);
  long long value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size())
    return std::string(key) + " is out of range, got " + quoted(raw);
  out = value;
  return std::nullopt;
}

// Decimal numbers: optional sign, digits with an optional fraction, optional exponent.
std::optional<std::string> parse_real(std::string_view key, const std::string& raw, double& out) {
  std::string_view t = trim(raw);
  bool negative = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  // from_chars also takes "inf" and "nan"; only plain numbers are wanted.
  std::size_t i = 0, mantissa_digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++mantissa_digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++mantissa_digits;
  }
  bool ok = mantissa_digits > 0;
  if (ok && i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    const std::size_t exp_begin = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    ok = i > exp_begin;
  }
  if (!ok || i != t.size()) return std::string(key) + " must be a number, got " + quoted(raw);
  double value = 0;
  const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (ec != std::errc() || ptr != t.data() + t.size() || !std::isfinite(value))
    return std::string(key) + " is out of range, got " + quoted(raw);
  out = negative ? -value : value;
  return std::nullopt;
}

// A comma-separated list: each item without its blanks, empty items dropped.
std::vector<std::string> split_list(const std::string& raw) {
  std::vector<std::string> items;
  std::string_view rest = raw;
  while (true) {
    const auto comma = rest.find(',');
    const std::string_view item = trim(rest.substr(0, comma));
    if (!item.empty()) items.emplace_back(item);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return items;
}

// A host name as a site list may hold it: dot-separated labels, none empty, with no character
// that would make it an address or a pattern of another kind; "*." only in front. Non-ASCII
// letters are taken as the address bar shows them.
bool is_site_pattern(std::string_view site) {
  if (site.starts_with("*.")) site.remove_prefix(2);
  if (site.empty() || site.front() == '.' || site.back() == '.' ||
      site.find("..") != std::string_view::npos)
    return false;
  for (char c : site) {
    const auto u = static_cast<unsigned char>(c);
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || u >= 0x80;
    if (!allowed) return false;
  }
  return true;
}

// Organisation API URL -> (scheme, host), both lower-cased; the host is empty when the URL has
// no authority part.
struct SchemeAndHost {
  std::string scheme;
  std::string host;
};

SchemeAndHost split_scheme_and_host(std::string_view url) {
  SchemeAndHost out;
  std::string_view rest = url;
  const auto colon = url.find(':');
  if (colon != std::string_view::npos && colon > 0) {
    const std::string_view scheme = url.substr(0, colon);
    bool valid = (scheme[0] >= 'A' && scheme[0] <= 'Z') || (scheme[0] >= 'a' && scheme[0] <= 'z');
    for (char c : scheme) {
      const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
      valid = valid && (alnum || c == '+' || c == '-' || c == '.');
    }
    if (valid) {
      out.scheme = to_lower_ascii(scheme);
      rest = url.substr(colon + 1);
    }
  }
  if (rest.substr(0, 2) != "//") return out;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  std::string_view host;
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    host =
        authority.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  out.host = to_lower_ascii(host);
  return out;
}

}  // namespace

EnvLookup process_environment() {
  return [](std::string_view key) { return environment_value(key); };
}

Settings build_settings(const EnvLookup& env, const std::filesystem::path& cwd) {
  std::optional<DotenvEntries> dotenv;
  try {
    dotenv = read_dotenv_file(cwd / ".env");
  } catch (const DotenvError& e) {
    throw SettingsError(e.what());
  }
  auto from_dotenv = [&](std::string_view key) -> std::optional<std::string> {
    if (!dotenv) return std::nullopt;
    for (auto it = dotenv->rbegin(); it != dotenv->rend(); ++it)
      if (equal_ignoring_case(it->first, key)) return it->second;
    return std::nullopt;
  };

  Settings s;
  std::vector<std::string> failures;
  for (const auto& field : kFields) {
    std::optional<std::string> raw = env(field.key);
    if (!raw) raw = from_dotenv(field.key);
    switch (field.kind) {
      case Kind::required_text:
        if (!raw)
          failures.push_back(std::string(field.key) + " is required but not set");
        else
          s.*std::get<std::string Settings::*>(field.member) = *raw;
        break;
      case Kind::optional_text:
        s.*std::get<std::optional<std::string> Settings::*>(field.member) = raw;
        break;
      case Kind::domain_mappings:
        try {
          s.*std::get<std::optional<std::string> Settings::*>(field.member) =
              parse_domain_mappings(raw);
        } catch (const SettingsError& e) {
          failures.push_back(e.what());
        }
        break;
      case Kind::integer:
        if (raw) {
          long long& value = s.*std::get<long long Settings::*>(field.member);
          if (auto why = parse_integer(field.key, *raw, value)) {
            failures.push_back(*why);
          } else if (field.range && !(field.zero_is_off && value == 0) &&
                     (value < field.range->first || value > field.range->second)) {
            failures.push_back(std::string(field.key) + " must be " +
                               (field.zero_is_off ? "0 or " : "") + "from " +
                               std::to_string(field.range->first) + " to " +
                               std::to_string(field.range->second) + ", got " + (quoted)(*raw));
          }
        }
        break;
      case Kind::real:
        if (raw) {
          if (auto why = parse_real(field.key, *raw, s.*std::get<double Settings::*>(field.member)))
            failures.push_back(*why);
        }
        break;
      case Kind::app_list:
      case Kind::site_list:
        if (raw) {
          std::vector<std::string> items = split_list(*raw);
          for (auto& item : items) item = to_lower_ascii(item);
          if (field.kind == Kind::site_list) {
            for (const auto& item : items) {
              if (!is_site_pattern(item)) {
                failures.push_back(std::string(field.key) +
                                   " must list host names (\"*.\" in front for sub-domains), got " +
                                   quoted(item));
                break;
              }
            }
          }
          s.*std::get<std::vector<std::string> Settings::*>(field.member) = std::move(items);
        }
        break;
    }
  }
  if (failures.size() == 1) throw SettingsError(failures.front());
  if (!failures.empty()) {
    std::string reason = std::to_string(failures.size()) + " settings are invalid: ";
    for (std::size_t i = 0; i < failures.size(); ++i) reason += (i ? "; " : "") + failures[i];
    throw SettingsError(reason);
  }
  return s;
}

std::string format_settings_banner(const std::string& reason) {
  const std::string rule(80, '=');
  std::string out;
  auto line = [&](std::string_view text) {
    out += text;
    out += '\n';
  };
  line(rule);
  line("❌ ERROR: Failed to load application settings");
  line(rule);
  line("");
  line("Reason: " + reason);
  line("");
  line("Required environment variables:");
  line("  - VANTREL_CLIENT_ID (Vantrel OAuth client ID)");
  line("  - VANTREL_CLIENT_SECRET (Vantrel OAuth client secret)");
  line("  - VANTREL_AUTH_URL (Vantrel OAuth authorization URL)");
  line("  - VANTREL_TOKEN_URL (Vantrel OAuth token URL)");
  line("");
  line("Optional environment variables:");
  line("  - VANTREL_REDIRECT_URI (override redirect URI for Vantrel OAuth)");
  line("  - BETTER_STACK_SOURCE_TOKEN (for remote logging)");
  line("  - DEV_BACKEND_URL (for development)");
  line("  - DEV_FRONTEND_URL (for development)");
  line("  - DOMAIN_MAPPINGS (JSON object for custom domain-to-URL mappings)");
  line("");
  line("[DEPRECATED - no longer required]:");
  line("  - WORKOS_API_KEY, WORKOS_CLIENT_ID");
  line("");
  line("Please create a .env file with required values.");
  line("See .env.example for a template.");
  line("");
  line(rule);
  return out;
}

Settings load_settings() {
  std::string reason;
  try {
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (ec) cwd = ".";
    return build_settings(process_environment(), cwd);
  } catch (const std::exception& e) {
    reason = e.what();
  }
  // Nothing is logged: the banner is the whole report.
  std::cout << format_settings_banner(reason) << std::flush;
  std::exit(1);
}

const Settings& settings() {
  // Invalid configuration ends the program here, at the first component that needs the settings.
  static NoDestructor<Settings> instance(load_settings());
  return *instance;
}

std::optional<std::string> parse_domain_mappings(const std::optional<std::string>& value) {
  if (!value || trim(*value).empty()) return std::nullopt;
  try {
    [[maybe_unused]] const auto parsed = nlohmann::json::parse(*value);
  } catch (const nlohmann::json::exception& e) {
    throw SettingsError(std::string("DOMAIN_MAPPINGS must be valid JSON: ") + e.what());
  }
  return value;
}

DomainMappings get_domain_mappings() {
  return get_domain_mappings(settings());
}

DomainMappings get_domain_mappings(const Settings& s) {
  DomainMappings out;
  if (!s.domain_mappings) return out;
  const auto parsed = nlohmann::json::parse(*s.domain_mappings, nullptr, false);
  if (!parsed.is_object()) return out;
  for (const auto& [domain, urls] : parsed.items()) {
    // A listed domain counts as configured even when its value has no usable members.
    auto& entry = out[domain];
    if (!urls.is_object()) continue;
    for (const auto& [name, url] : urls.items())
      if (url.is_string()) entry[name] = url.get<std::string>();
  }
  return out;
}

std::optional<std::string> get_activity_gateway_url(
    const std::optional<std::string>& api_base_url) {
  return get_activity_gateway_url(settings().activity_gateway_url, api_base_url,
                                  gateway_host_map());
}

std::optional<std::string> get_activity_gateway_url(
    const std::optional<std::string>& activity_gateway_url,
    const std::optional<std::string>& api_base_url, const GatewayHostMap& host_map) {
  if (activity_gateway_url && !activity_gateway_url->empty()) {
    const auto end = activity_gateway_url->find_last_not_of('/');
    // Only slashes: no usable base URL; the request handler then uses the API URL.
    if (end == std::string::npos) return std::nullopt;
    return activity_gateway_url->substr(0, end + 1);
  }
  if (!api_base_url || api_base_url->empty()) return std::nullopt;
  const auto [scheme, host] = split_scheme_and_host(*api_base_url);
  // Without a scheme the result would not be a URL at all.
  if (scheme.empty() || host.empty()) return std::nullopt;
  for (const auto& [platform_domain, gateway_domain] : host_map) {
    if (platform_domain.empty() || host.size() < platform_domain.size()) continue;
    if (host.compare(host.size() - platform_domain.size(), platform_domain.size(),
                     platform_domain) != 0)
      continue;
    return scheme + "://" + host.substr(0, host.size() - platform_domain.size()) + gateway_domain;
  }
  return std::nullopt;
}

std::string get_server_secret_key() {
  return get_server_secret_key(settings());
}

std::string get_server_secret_key(const Settings& s) {
  if (s.server_secret_key && !s.server_secret_key->empty()) return *s.server_secret_key;
  return hex_key(32);
}

}  // namespace orvane
