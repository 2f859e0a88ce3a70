#include "utils/ids.h"

#include <stdexcept>
#include <vector>

#include "platform/secure_random.h"

namespace orvane {
namespace {

constexpr char kHex[] = "0123456789abcdef";

std::vector<unsigned char> random_bytes(std::size_t count) {
  std::vector<unsigned char> bytes(count);
  if (!platform::fill_secure_random(bytes.data(), count))
    throw std::runtime_error("the secure random source failed");
  return bytes;
}

std::string to_hex(const unsigned char* data, std::size_t count) {
  std::string out;
  out.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    out += kHex[data[i] >> 4];
    out += kHex[data[i] & 0xF];
  }
  return out;
}

}  // namespace

std::string uuid4() {
  auto b = random_bytes(16);
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  const std::string h = to_hex(b.data(), b.size());
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) +
         "-" + h.substr(20);
}

std::string url_safe_token(std::size_t bytes) {
  const auto b = random_bytes(bytes);
  return url_safe_base64(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

std::string hex_key(std::size_t bytes) {
  const auto b = random_bytes(bytes);
  return to_hex(b.data(), b.size());
}

}  // namespace orvane
