#include "utils/constant_time.h"

namespace orvane {

bool secrets_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Every byte is looked at; the differences are gathered in a volatile so that the compiler
  // cannot turn the loop into one that stops at the first difference.
  volatile unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference = difference | static_cast<unsigned char>(static_cast<unsigned char>(a[i]) ^
                                                         static_cast<unsigned char>(b[i]));
  }
  return difference == 0;
}

}  // namespace orvane
