#include "platform/standin/automation_model.h"

#include <cstdint>
#include <limits>
#include <stdexcept>

#include "utils/utf8.h"

namespace orvane::standin {

// --- ModelObject -----------------------------------------------------------------------------

AutoValue ModelObject::get(ModelContext&, const std::string& member,
                           const std::vector<AutoValue>&) {
  unknown_member(member);
}

void ModelObject::put(ModelContext&, const std::string& member, const AutoValue&) {
  read_only(member);
}

std::vector<AutoValue> ModelObject::enumerate(ModelContext&) {
  throw AutomationError(type_name() + " is not a collection", DISP_E_UNKNOWNNAME_CODE);
}

const Json& ModelObject::instance(const ModelContext& ctx) const {
  const Json* inst = ctx.find_instance(instance_id_);
  if (!inst) throw AutomationError("The RPC server is unavailable.", RPC_S_SERVER_UNAVAILABLE_CODE);
  return *inst;
}

void ModelObject::unknown_member(const std::string& member) const {
  throw AutomationError("Unknown name. (" + type_name() + "." + member + ")",
                        DISP_E_UNKNOWNNAME_CODE);
}

void ModelObject::read_only(const std::string& member) const {
  throw AutomationError(type_name() + "." + member + " cannot be set", DISP_E_EXCEPTION_CODE);
}

// --- state helpers ---------------------------------------------------------------------------

std::string instance_id_of(const Json& instance, std::size_t index) {
  if (instance.is_object()) {
    auto id = instance.find("id");
    if (id != instance.end() && id->is_string()) return id->get<std::string>();
  }
  return std::to_string(index + 1);
}

std::string state_text(const Json& node, const char* key) {
  if (!node.is_object()) return {};
  auto it = node.find(key);
  return it != node.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool instance_running(const Json& instance) {
  auto r = instance.find("running");
  return r == instance.end() || (r->is_boolean() && r->get<bool>());
}

AutoValue state_value(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return {};
    case Json::value_t::boolean:
      return v.get<bool>();
    case Json::value_t::number_integer:
      return v.get<std::int64_t>();
    case Json::value_t::number_unsigned:
      return static_cast<std::int64_t>(v.get<std::uint64_t>());
    case Json::value_t::number_float:
      return v.get<double>();
    case Json::value_t::string:
      return v.get<std::string>();
    case Json::value_t::object:
      if (v.size() == 1) {
        const std::string& tag = v.begin().key();
        const Json& text = v.begin().value();
        try {
          if (text.is_string()) {
            if (tag == "$datetime") return AutoDateTime::parse(text.get<std::string>());
            if (tag == "$currency") return AutoCurrency::parse(text.get<std::string>());
            if (tag == "$decimal") return AutoDecimal::parse(text.get<std::string>());
          }
        } catch (const std::invalid_argument& e) {
          throw AutomationError(std::string("stand-in value: ") + e.what(), E_FAIL_CODE);
        }
        // An SCODE as the signed 32-bit number or as its unsigned bit pattern.
        if (tag == "$error" && text.is_number_integer()) {
          const std::int64_t code = text.get<std::int64_t>();
          if (code >= std::numeric_limits<std::int32_t>::min() &&
              code <= std::numeric_limits<std::uint32_t>::max())
            return AutoError{static_cast<std::int32_t>(static_cast<std::uint32_t>(code))};
        }
      }
      break;
    default:
      break;
  }
  throw AutomationError("stand-in value cannot be an automation value: " + v.dump(), E_FAIL_CODE);
}

Json state_json(const AutoValue& v) {
  switch (v.kind()) {
    case AutoValue::Kind::empty:
      return nullptr;
    case AutoValue::Kind::boolean:
      return v.as_bool();
    case AutoValue::Kind::integer:
      return v.as_int();
    case AutoValue::Kind::real:
      return v.as_real();
    case AutoValue::Kind::currency:
      return Json{{"$currency", v.as_currency().text()}};
    case AutoValue::Kind::decimal:
      return Json{{"$decimal", v.as_decimal().text()}};
    case AutoValue::Kind::text:
      return v.as_text();
    case AutoValue::Kind::date_time:
      return Json{{"$datetime", v.as_date_time().iso_text()}};
    case AutoValue::Kind::error:
      return Json{{"$error", v.as_error_code()}};
    case AutoValue::Kind::object:
      break;
  }
  throw AutomationError("an object cannot be stored in the stand-in state", DISP_E_EXCEPTION_CODE);
}

AutoValue arg_or(const std::vector<AutoValue>& args, std::size_t i, AutoValue fallback) {
  if (i < args.size() && !args[i].is_empty()) return args[i];
  return fallback;
}

std::u32string utf8_to_u32(const std::string& s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::uint32_t cp = 0;
    const std::size_t length = decode_utf8(s, i, cp);
    // A byte that is not part of well-formed UTF-8 stands for itself as U+FFFD.
    out.push_back(length == 0 ? U'\uFFFD' : static_cast<char32_t>(cp));
    i += length == 0 ? 1 : length;
  }
  return out;
}

std::string u32_to_utf8(const std::u32string& s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t cp : s) append_utf8(out, static_cast<std::uint32_t>(cp));
  return out;
}

}  // namespace orvane::standin
