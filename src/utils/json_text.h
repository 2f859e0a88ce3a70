#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace orvane {

using Json = nlohmann::ordered_json;

// The JSON text the system writes: separators ", " and ": ", every non-ASCII character as a \u
// escape (surrogate pairs above U+FFFF), integers plain, reals in shortest round-trip form, member
// order kept. indent < 0 gives the one-line form; indent >= 0 the form indented by that many blanks
// (one line per member or element; the "," ends the line). Bytes that are not well-formed UTF-8
// are written as \ufffd; NaN and the infinities, which JSON cannot express, as null. Throws
// std::invalid_argument for binary or discarded values.
std::string to_json_text(const Json& value, int indent = -1);

// A real in the system's number form: shortest round trip; positional for decimal exponents -4 to
// 15, else exponent with sign and at least two digits; ".0" on whole values: 0.1, 1.0, 1e+16,
// 1e-05, 1000000000000000.0. NaN and the infinities give "NaN", "Infinity" and "-Infinity".
std::string format_real(double value);

}  // namespace orvane
