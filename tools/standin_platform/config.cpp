// The platform's configuration file and the names of fault targets.
#include "standin_platform.h"

#include <fstream>
#include <stdexcept>

namespace orvane::standin_platform {

Target parse_target(const std::string& text) {
  if (text == "events") return Target::events;
  if (text == "token") return Target::token;
  if (text == "authorize") return Target::authorize;
  if (text == "all") return Target::all;
  throw std::invalid_argument("unknown target \"" + text + "\" (events, token, authorize, all)");
}

PlatformConfig load_config_file(const std::filesystem::path& path, PlatformConfig base) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  Json j;
  try {
    j = Json::parse(in);
  } catch (const std::exception& e) {
    throw std::runtime_error(path.string() + " is not JSON: " + e.what());
  }
  if (!j.is_object()) throw std::runtime_error(path.string() + " must hold a JSON object");
  try {
    if (j.contains("port")) base.port = j.at("port").get<int>();
    if (j.contains("client_id")) base.client_id = j.at("client_id").get<std::string>();
    if (j.contains("client_secret")) base.client_secret = j.at("client_secret").get<std::string>();
    if (j.contains("redirect_uris"))
      base.redirect_uris = j.at("redirect_uris").get<std::vector<std::string>>();
    if (j.contains("api_endpoint")) base.api_endpoint = j.at("api_endpoint").get<std::string>();
    if (j.contains("orgkey")) base.orgkey = j.at("orgkey").get<std::string>();
    if (j.contains("access_token_lifetime"))
      base.access_token_lifetime = std::chrono::seconds(j.at("access_token_lifetime").get<int>());
    if (j.contains("events_file")) base.events_file = j.at("events_file").get<std::string>();
  } catch (const Json::exception& e) {
    throw std::runtime_error(path.string() + ": " + e.what());
  }
  return base;
}
}  // namespace orvane::standin_platform
