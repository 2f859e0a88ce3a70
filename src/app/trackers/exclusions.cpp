#include "app/trackers/exclusions.h"

#include "utils/text_folding.h"

namespace orvane {

bool Exclusions::excludes_app(std::string_view exe_name) const {
  if (apps.empty()) return false;
  const std::string name = to_lower_utf8(exe_name);
  for (const auto& app : apps)
    if (to_lower_utf8(app) == name) return true;
  return false;
}

bool Exclusions::excludes_site(std::string_view authority) const {
  if (sites.empty()) return false;
  const std::string host = host_of_authority(authority);
  if (host.empty()) return false;
  for (const auto& site : sites) {
    const std::string pattern = to_lower_utf8(site);
    if (pattern.starts_with("*.")) {
      const std::string_view parent = std::string_view(pattern).substr(1);  // ".example.com"
      if (host.size() > parent.size() && host.ends_with(parent)) return true;
    } else if (host == pattern) {
      return true;
    }
  }
  return false;
}

std::string host_of_authority(std::string_view authority) {
  if (const auto at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  std::string_view host;
  if (!authority.empty() && authority.front() == '[') {
    host = authority.substr(1, authority.find(']') - 1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  return to_lower_utf8(host);
}

}  // namespace orvane
