#include "token_record.h"

#include <stdexcept>

#include "utils/json_parse.h"

namespace orvane {
namespace {

// A stored record holds two tokens and a few short texts: a few KB at most.
constexpr std::size_t TOKEN_RECORD_MAX_BYTES = 1 << 20;

std::runtime_error member_error(const char* name, const char* problem) {
  return std::runtime_error(std::string("stored member \"") + name + "\" " + problem);
}

std::optional<double> time_member(const Json& obj, const char* name) {
  const auto& v = obj.at(name);
  if (v.is_null()) return std::nullopt;
  if (!v.is_number()) throw member_error(name, "is not a number");
  return v.get<double>();
}

std::string text_member(const Json& obj, const char* name, bool required) {
  auto it = obj.find(name);
  if (it == obj.end()) {
    if (required) throw member_error(name, "is missing");
    return "";
  }
  if (it->is_null() && !required) return "";
  if (!it->is_string()) throw member_error(name, "is not a string");
  return it->get<std::string>();
}

std::optional<std::string> optional_text_member(const Json& obj, const char* name) {
  auto it = obj.find(name);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw member_error(name, "is not a string");
  return it->get<std::string>();
}

}  // namespace

Json TokenData::to_json() const {
  Json j = Json::object();
  j["access_token"] = access_token;
  j["refresh_token"] = refresh_token;
  j["expires_at"] = expires_at ? Json(*expires_at) : Json(nullptr);
  j["refresh_expires_at"] = refresh_expires_at ? Json(*refresh_expires_at) : Json(nullptr);
  j["domain"] = domain;
  j["user_name"] = user_name;
  j["saved_at"] = saved_at;
  j["api_endpoint"] = api_endpoint ? Json(*api_endpoint) : Json(nullptr);
  j["orgkey"] = orgkey ? Json(*orgkey) : Json(nullptr);
  return j;
}

TokenData TokenData::from_json(const Json& value) {
  if (!value.is_object()) throw std::runtime_error("stored token record is not a JSON object");
  for (const char* name : {"expires_at", "refresh_expires_at"}) {
    if (!value.contains(name)) throw member_error(name, "is missing");
  }
  TokenData d;
  d.domain = text_member(value, "domain", false);
  d.access_token = text_member(value, "access_token", true);
  d.refresh_token = text_member(value, "refresh_token", true);
  d.expires_at = time_member(value, "expires_at");
  d.refresh_expires_at = time_member(value, "refresh_expires_at");
  d.user_name = text_member(value, "user_name", false);
  d.api_endpoint = optional_text_member(value, "api_endpoint");
  d.orgkey = optional_text_member(value, "orgkey");
  return d;
}

TokenData TokenData::parse(const std::string& text) {
  Json parsed =
      parse_outside_json_or_discarded(text, "stored token record", TOKEN_RECORD_MAX_BYTES);
  // The parser's own message quotes the text around the fault, which is a token.
  if (parsed.is_discarded()) throw std::runtime_error("stored token record is not valid JSON");
  return from_json(parsed);
}

TokenData TokenData::of(const TokenState& s, double saved_at) {
  TokenData d;
  d.access_token = s.access_token.value_or("");
  d.refresh_token = s.refresh_token.value_or("");
  d.expires_at = s.access_expires_at;
  d.refresh_expires_at = s.refresh_expires_at;
  d.domain = s.domain.value_or("");
  d.user_name = s.user_name.value_or("");
  d.saved_at = saved_at;
  d.api_endpoint = s.vantrel_api_endpoint;
  d.orgkey = s.orgkey;
  return d;
}

}  // namespace orvane
