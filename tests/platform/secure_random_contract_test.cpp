// The secure random source contract (tests/contract/secure_random_contract.h) on getrandom(2).
#include <gtest/gtest.h>

#include "contract/secure_random_contract.h"

namespace orvane::contract {

struct GetrandomRandom {
  bool fill(unsigned char* out, std::size_t count) {
    return platform::fill_secure_random(out, count);
  }
};
INSTANTIATE_TYPED_TEST_SUITE_P(Getrandom, SecureRandomContract, GetrandomRandom);

}  // namespace orvane::contract
