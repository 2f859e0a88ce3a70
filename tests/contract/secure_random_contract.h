#pragma once

// What every system's secure random source promises (platform/secure_random.h), written once:
// instantiate SecureRandomContract with a backend type that has
//   bool fill(unsigned char* out, std::size_t count);
// forwarding to the system's platform::fill_secure_random.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "platform/secure_random.h"

namespace orvane::contract {

template <class Backend>
class SecureRandomContract : public ::testing::Test {
 protected:
  Backend backend;
};
TYPED_TEST_SUITE_P(SecureRandomContract);

// Every byte is filled, also past the most that one call of the system may give (getrandom
// returned at most 32 MiB - 1 before Linux 5.18): no stretch of 256 bytes is left as it was.
TYPED_TEST_P(SecureRandomContract, FillsEveryByte) {
  for (const std::size_t size : {std::size_t{1}, std::size_t{4096}, (std::size_t{33} << 20) + 7}) {
    SCOPED_TRACE(size);
    std::vector<unsigned char> bytes(size, 0);
    ASSERT_TRUE(this->backend.fill(bytes.data(), bytes.size()));
    if (size < 256) continue;
    for (std::size_t at = 0; at + 256 <= size; at += 256) {
      ASSERT_FALSE(std::all_of(bytes.begin() + at, bytes.begin() + at + 256,
                               [](unsigned char b) { return b == 0; }))
          << "bytes " << at << " to " << at + 256 << " not filled";
    }
  }
}

TYPED_TEST_P(SecureRandomContract, TwoDrawsDiffer) {
  std::vector<unsigned char> first(32);
  std::vector<unsigned char> second(32);
  ASSERT_TRUE(this->backend.fill(first.data(), first.size()));
  ASSERT_TRUE(this->backend.fill(second.data(), second.size()));
  EXPECT_NE(first, second);
  EXPECT_TRUE(this->backend.fill(nullptr, 0));
}

REGISTER_TYPED_TEST_SUITE_P(SecureRandomContract, FillsEveryByte, TwoDrawsDiffer);

}  // namespace orvane::contract
