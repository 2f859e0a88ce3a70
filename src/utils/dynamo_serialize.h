#pragma once

// The attribute-value encoder: a flat JSON object in the attribute-value form of Amazon DynamoDB,
// which the activity service keeps as the event's raw payload.

#include "utils/json_text.h"

namespace orvane {

// One value, by the first rule that applies: null {"NULL": true}; boolean {"BOOL": b} (before
// numbers, so true never becomes {"N": "1"}); integer {"N": plain decimal}; real {"N":
// format_real}; text {"S": text}; array {"L": [each element encoded]}; object {"M": {each member
// encoded}}; anything else {"S": its text form}.
Json _to_attr_value(const Json& value);

// Each member of a flat object under its own name, its value encoded by _to_attr_value. Throws
// std::invalid_argument when `map` is not an object.
Json to_dynamodb_item(const Json& map);

}  // namespace orvane
