// The secure random source contract (tests/contract/secure_random_contract.h) on BCryptGenRandom.
#include <gtest/gtest.h>

#include "contract/secure_random_contract.h"

namespace orvane::contract {

struct BCryptRandom {
  bool fill(unsigned char* out, std::size_t count) {
    return platform::fill_secure_random(out, count);
  }
};
INSTANTIATE_TYPED_TEST_SUITE_P(BCrypt, SecureRandomContract, BCryptRandom);

}  // namespace orvane::contract
