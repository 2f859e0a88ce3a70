#pragma once

// What every registry backend promises (platform/registry_port.h), written once and run against
// each: instantiate RegistryContract with a backend type that has
// `std::unique_ptr<platform::RegistryPort> make()`, `set_dword(key, name, value)` and
// `set_text(key, name, text)` (below HKEY_CURRENT_USER).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/registry_port.h"

namespace orvane::contract {

template <class Backend>
class RegistryContract : public ::testing::Test {
 protected:
  std::string failure_of(const std::string& key, const std::string& value) {
    try {
      registry->read_current_user_dword(key, value);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "no failure";
  }

  const std::string key = "Software\\OrvaneContract\\Themes\\Personalize";
  Backend backend;
  std::unique_ptr<platform::RegistryPort> registry = backend.make();
};
TYPED_TEST_SUITE_P(RegistryContract);

TYPED_TEST_P(RegistryContract, ReadsDwordsOverTheirWholeRange) {
  for (const std::uint32_t value : {0u, 1u, 4294967295u}) {
    this->backend.set_dword(this->key, "AppsUseLightTheme", value);
    EXPECT_EQ(this->registry->read_current_user_dword(this->key, "AppsUseLightTheme"), value);
  }
}

TYPED_TEST_P(RegistryContract, NamesCompareWithoutRegardToCase) {
  this->backend.set_dword(this->key, "AppsUseLightTheme", 7);
  EXPECT_EQ(this->registry->read_current_user_dword("SOFTWARE\\orvanecontract\\THEMES\\personalize",
                                                    "appsuselighttheme"),
            7u);
}

TYPED_TEST_P(RegistryContract, AMissingKeyOrValueOrAnotherTypeFailsSayingWhich) {
  using ::testing::HasSubstr;
  const std::string full = "HKEY_CURRENT_USER\\" + this->key;
  EXPECT_THAT(this->failure_of(this->key, "AppsUseLightTheme"),
              HasSubstr("Registry key not found: " + full));
  this->backend.set_dword(this->key, "SystemUsesLightTheme", 1);
  EXPECT_THAT(this->failure_of(this->key, "AppsUseLightTheme"),
              HasSubstr("Registry value not found: " + full + "\\AppsUseLightTheme"));
  this->backend.set_text(this->key, "AppsUseLightTheme", "0");
  EXPECT_THAT(this->failure_of(this->key, "AppsUseLightTheme"),
              HasSubstr("Registry value is not a DWORD: " + full + "\\AppsUseLightTheme"));
}

REGISTER_TYPED_TEST_SUITE_P(RegistryContract, ReadsDwordsOverTheirWholeRange,
                            NamesCompareWithoutRegardToCase,
                            AMissingKeyOrValueOrAnotherTypeFailsSayingWhich);

}  // namespace orvane::contract
