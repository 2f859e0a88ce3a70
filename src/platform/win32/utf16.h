#pragma once

// The Windows API speaks UTF-16; the rest of the program speaks UTF-8. Every Windows backend
// converts at the call, with these two.

#include <string>
#include <string_view>

namespace orvane::win32 {

// Invalid UTF-8 becomes U+FFFD; it never fails.
std::wstring to_wide(std::string_view utf8);
// Unpaired surrogates become U+FFFD; it never fails.
std::string to_utf8(std::wstring_view wide);

}  // namespace orvane::win32
