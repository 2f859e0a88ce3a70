// Temporary; the ids unit replaces this file.
#include "utils/ids.h"

#include <random>

namespace orvane {
namespace {
std::string hex_of(std::size_t n) {
  static thread_local std::random_device rd;
  std::string s;
  const char* d = "0123456789abcdef";
  for (std::size_t i = 0; i < n * 2; ++i) s += d[rd() % 16];
  return s;
}
}  // namespace
std::string uuid4() {
  std::string h = hex_of(16);
  h[12] = '4';
  h[16] = "89ab"[h[16] % 4];
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) +
         "-" + h.substr(20);
}
std::string url_safe_token(std::size_t bytes) { return hex_of(bytes); }
std::string hex_key(std::size_t bytes) { return hex_of(bytes); }
}  // namespace orvane
