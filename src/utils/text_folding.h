#pragma once

#include <string>
#include <string_view>

namespace orvane {

// NFKD decomposition of UTF-8 text with every non-ASCII character dropped afterwards.
std::string fold_to_ascii(std::string_view text);

}  // namespace orvane
