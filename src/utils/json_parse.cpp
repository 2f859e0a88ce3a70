#include "utils/json_parse.h"

#include <string>

namespace orvane {
namespace {

std::string named(std::string_view what) {
  return what.empty() ? std::string("JSON text") : std::string(what);
}

// Refuses text beyond the limits, before the parser builds any of it.
void check_limits(std::string_view text, std::string_view what, std::size_t max_bytes) {
  if (text.size() > max_bytes) {
    throw OutsideJsonError(named(what) + " is larger than " + std::to_string(max_bytes) +
                           " bytes (" + std::to_string(text.size()) + " bytes)");
  }
  if (json_nesting_depth(text, OUTSIDE_JSON_MAX_DEPTH) > OUTSIDE_JSON_MAX_DEPTH) {
    throw OutsideJsonError(named(what) + " is nested deeper than " +
                           std::to_string(OUTSIDE_JSON_MAX_DEPTH) + " levels");
  }
}

}  // namespace

std::size_t json_nesting_depth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > deepest) {
          deepest = depth;
          if (deepest > limit) return deepest;
        }
        break;
      case ']':
      case '}':
        // A closing bracket too many is a syntax error the parser reports; it never lowers the
        // count below zero, so that it cannot hide the nesting that follows.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return deepest;
}

Json parse_outside_json(std::string_view text, std::string_view what, std::size_t max_bytes) {
  check_limits(text, what, max_bytes);
  try {
    return Json::parse(text);
  } catch (const Json::parse_error& e) {
    // The parser's own message quotes the text around the fault; only the position goes on.
    throw OutsideJsonError(named(what) + " is not valid JSON (syntax error at byte " +
                           std::to_string(e.byte) + ")");
  }
}

Json parse_outside_json_or_discarded(std::string_view text, std::string_view what,
                                     std::size_t max_bytes) {
  check_limits(text, what, max_bytes);
  return Json::parse(text, nullptr, false);
}

}  // namespace orvane
