// Temporary; the folding unit replaces this file.
#include "utils/text_folding.h"

namespace orvane {
std::string fold_to_ascii(std::string_view text) {
  std::string out;
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x80) out += c;
  return out;
}
}  // namespace orvane
