#include "app/com_handlers/office_document.h"

namespace orvane {

AutoValue document_property(const AutoObject& doc, const std::string& collection,
                            const std::string& name) {
  return doc.get(collection).item({AutoValue(name)}).get("Value");
}

std::string creation_date_text(const AutoValue& value) {
  switch (value.kind()) {
    case AutoValue::Kind::empty:
      return {};
    case AutoValue::Kind::date_time:
      return value.as_date_time().iso_text();
    case AutoValue::Kind::text:
      return value.as_text();
    default:
      throw AutomationError("Type mismatch. (creation date " + value.describe() + ")");
  }
}

std::string text_property(const AutoValue& value) {
  if (value.is_empty()) return {};
  return value.as_text();
}

std::string name_without_extension(std::string_view name) {
  const auto separator = name.find_last_of("\\/");
  const std::size_t base = separator == std::string_view::npos ? 0 : separator + 1;
  std::size_t stem = base;
  while (stem < name.size() && name[stem] == '.') ++stem;  // leading dots belong to the name
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot < stem) return std::string(name);
  return std::string(name.substr(0, dot));
}

}  // namespace orvane
