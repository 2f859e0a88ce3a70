#pragma once

// The name of a temporary file written beside the file it will replace (atomic_file.h).

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

namespace orvane::platform {

// "<path>.tmp-<16 random hex digits>": not a secret, only unlikely to be taken; the caller still
// creates it new and tries another name when it exists.
inline std::filesystem::path unique_temporary_path(const std::filesystem::path& path) {
  static constexpr char kHex[] = "0123456789abcdef";
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::string suffix = ".tmp-";
  for (std::uint64_t bits = random(), i = 0; i < 16; ++i, bits >>= 4) suffix += kHex[bits & 0xF];
  std::filesystem::path tmp = path;
  tmp += suffix;
  return tmp;
}

}  // namespace orvane::platform
