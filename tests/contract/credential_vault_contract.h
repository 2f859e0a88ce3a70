#pragma once

// What every credential vault backend promises (platform/credential_vault.h), written once and
// run against each: instantiate CredentialVaultContract with a backend type that has
// `std::unique_ptr<platform::CredentialVault> make()`.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/credential_vault.h"

namespace orvane::contract {

// A secret whose every byte depends on its tag and position, non-ASCII and zero bytes included.
inline std::string patterned_secret(const std::string& tag, std::size_t size) {
  std::string s;
  s.reserve(size);
  for (std::size_t i = 0; i < size; ++i)
    s.push_back(
        static_cast<char>((i * 131 + tag.size() * 7 + static_cast<unsigned char>(tag[0])) % 256));
  return s;
}

template <class Backend>
class CredentialVaultContract : public ::testing::Test {
 protected:
  Backend backend;
  std::unique_ptr<platform::CredentialVault> vault = backend.make();
};
TYPED_TEST_SUITE_P(CredentialVaultContract);

TYPED_TEST_P(CredentialVaultContract, AnEntryIsAbsentUntilWrittenAndAfterRemoval) {
  auto& vault = *this->vault;
  EXPECT_EQ(vault.read("orvaned", "never_written"), std::nullopt);
  EXPECT_FALSE(vault.remove("orvaned", "never_written"));
  vault.write("orvaned", "vantrel_tokens", "secret");
  EXPECT_EQ(vault.read("orvaned", "vantrel_tokens"), "secret");
  EXPECT_TRUE(vault.remove("orvaned", "vantrel_tokens"));
  EXPECT_EQ(vault.read("orvaned", "vantrel_tokens"), std::nullopt);
  EXPECT_FALSE(vault.remove("orvaned", "vantrel_tokens"));
}

TYPED_TEST_P(CredentialVaultContract, SecretsOfEverySizeComeBackWhole) {
  auto& vault = *this->vault;
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{2000},
                                 std::size_t{2600}, std::size_t{6000}, std::size_t{20 * 1024}}) {
    SCOPED_TRACE(size);
    const std::string secret = patterned_secret("size" + std::to_string(size), size);
    vault.write("orvaned", "sized", secret);
    EXPECT_EQ(vault.read("orvaned", "sized"), secret);
  }
  const std::string text = "{\"access_token\": \"\xc3\xa9t\xc3\xa9\", \"n\": 1}";
  vault.write("orvaned", "text", text);
  EXPECT_EQ(vault.read("orvaned", "text"), text);
}

TYPED_TEST_P(CredentialVaultContract, AWriteReplacesTheWholeSecretLongerOrShorter) {
  auto& vault = *this->vault;
  const std::string long_secret = patterned_secret("long", 20 * 1024);
  const std::string short_secret = patterned_secret("short", 100);
  vault.write("orvaned", "replaced", long_secret);
  vault.write("orvaned", "replaced", short_secret);
  EXPECT_EQ(vault.read("orvaned", "replaced"), short_secret);
  vault.write("orvaned", "replaced", long_secret);
  EXPECT_EQ(vault.read("orvaned", "replaced"), long_secret);
  EXPECT_TRUE(vault.remove("orvaned", "replaced"));
  EXPECT_EQ(vault.read("orvaned", "replaced"), std::nullopt);
}

TYPED_TEST_P(CredentialVaultContract, EntriesAreKeptApartByServiceAndAccount) {
  auto& vault = *this->vault;
  vault.write("orvaned", "a", "one");
  vault.write("orvaned", "b", "two");
  vault.write("other", "a", "three");
  EXPECT_EQ(vault.read("orvaned", "a"), "one");
  EXPECT_EQ(vault.read("orvaned", "b"), "two");
  EXPECT_EQ(vault.read("other", "a"), "three");
  EXPECT_TRUE(vault.remove("orvaned", "a"));
  EXPECT_EQ(vault.read("orvaned", "b"), "two");
  EXPECT_EQ(vault.read("other", "a"), "three");
}

REGISTER_TYPED_TEST_SUITE_P(CredentialVaultContract, AnEntryIsAbsentUntilWrittenAndAfterRemoval,
                            SecretsOfEverySizeComeBackWhole,
                            AWriteReplacesTheWholeSecretLongerOrShorter,
                            EntriesAreKeptApartByServiceAndAccount);

}  // namespace orvane::contract
