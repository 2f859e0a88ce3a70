#pragma once

#include <string>
#include <string_view>

namespace orvane {

// NFKD decomposition of UTF-8 text with every non-ASCII character dropped afterwards
// ("café" -> "cafe", "ﬁ" -> "fi", "½" -> "12"). ASCII control characters stay. Bytes that are not
// well-formed UTF-8 are dropped; the rest of the text is folded as usual. Never throws for any
// input other than running out of memory.
std::string fold_to_ascii(std::string_view text);

// Unicode lower case of UTF-8 text, one character at a time ("WINWORD.EXE" -> "winword.exe",
// "ÉTÉ" -> "été"). Bytes that are not well-formed UTF-8 are kept as they are.
std::string to_lower_utf8(std::string_view text);

}  // namespace orvane
