#pragma once

// The framing of a channel record on the wire, the same on every system: "ORVQ", the record's
// length as 8 bytes little-endian, then its bytes.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/channel.h"

namespace orvane::channel_record {

inline constexpr char MAGIC[4] = {'O', 'R', 'V', 'Q'};
inline constexpr std::size_t HEADER_BYTES = 12;

// The header followed by the record.
inline std::string frame(std::string_view record) {
  std::string out;
  out.reserve(HEADER_BYTES + record.size());
  out.append(MAGIC, sizeof MAGIC);
  const std::uint64_t length = record.size();
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
  out.append(record);
  return out;
}

// The length a header announces; absent when the bytes are not a header or the length is beyond
// MAX_RECORD_BYTES (a corrupt stream either way).
inline std::optional<std::size_t> record_length(const char (&header)[HEADER_BYTES]) {
  if (std::memcmp(header, MAGIC, sizeof MAGIC) != 0) return std::nullopt;
  std::uint64_t length = 0;
  for (int i = 7; i >= 0; --i)
    length = (length << 8) | static_cast<unsigned char>(header[sizeof MAGIC + i]);
  if (length > MAX_RECORD_BYTES) return std::nullopt;
  return static_cast<std::size_t>(length);
}

}  // namespace orvane::channel_record
