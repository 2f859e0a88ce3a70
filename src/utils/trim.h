#pragma once

// Blanks trimmed at both ends of a text. The PDF reader trims Unicode white space with its own
// walk, since a PDF's text may hold any.

#include <string_view>

namespace orvane {

// The ASCII blanks: space, tab, line feed, carriage return, vertical tab, form feed.
inline constexpr std::string_view kAsciiBlanks = " \t\r\n\v\f";

// `text` without the characters of `blanks` at either end.
constexpr std::string_view trim(std::string_view text, std::string_view blanks = kAsciiBlanks) {
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace orvane
