#pragma once

// UTF-8, walked one code point at a time: the one decoder, encoder and counter of the program.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

// The well-formed UTF-8 sequence that starts at s[i], ASCII included: its length in bytes, with
// its code point in `cp`; 0 when the bytes there are not well-formed UTF-8 (a stray continuation
// byte, an overlong form, a surrogate, a value above U+10FFFF, a sequence cut short).
std::size_t decode_utf8(std::string_view s, std::size_t i, std::uint32_t& cp);

// Appends the UTF-8 form of the code point `cp` (at most U+10FFFF).
void append_utf8(std::string& out, std::uint32_t cp);

// The code points of UTF-8 text, counted as the bytes that do not continue a sequence.
std::size_t utf8_code_points(std::string_view text);

}  // namespace orvane
