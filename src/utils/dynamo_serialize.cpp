#include "utils/dynamo_serialize.h"

#include <stdexcept>
#include <string>

namespace orvane {

Json _to_attr_value(const Json& value) {
  Json out = Json::object();
  switch (value.type()) {
    case Json::value_t::null:
      out["NULL"] = true;
      break;
    case Json::value_t::boolean:
      out["BOOL"] = value.get<bool>();
      break;
    case Json::value_t::number_integer:
      out["N"] = std::to_string(value.get<Json::number_integer_t>());
      break;
    case Json::value_t::number_unsigned:
      out["N"] = std::to_string(value.get<Json::number_unsigned_t>());
      break;
    case Json::value_t::number_float:
      out["N"] = format_real(value.get<double>());
      break;
    case Json::value_t::string:
      out["S"] = value.get<std::string>();
      break;
    case Json::value_t::array: {
      Json list = Json::array();
      for (const auto& element : value) list.push_back(_to_attr_value(element));
      out["L"] = std::move(list);
      break;
    }
    case Json::value_t::object: {
      Json map = Json::object();
      for (const auto& [name, member] : value.items()) map[name] = _to_attr_value(member);
      out["M"] = std::move(map);
      break;
    }
    default:
      // Binary and discarded values have no JSON text of ours; the library's form names them.
      out["S"] = value.dump();
      break;
  }
  return out;
}

Json to_dynamodb_item(const Json& map) {
  if (!map.is_object()) throw std::invalid_argument("to_dynamodb_item: not an object");
  Json item = Json::object();
  for (const auto& [name, value] : map.items()) item[name] = _to_attr_value(value);
  return item;
}

}  // namespace orvane
