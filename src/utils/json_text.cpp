// Temporary writer; the JSON text unit replaces this file.
#include "utils/json_text.h"

namespace orvane {
std::string to_json_text(const Json& value, int indent) { return value.dump(indent, ' ', true); }
std::string format_real(double value) { return Json(value).dump(); }
}  // namespace orvane
