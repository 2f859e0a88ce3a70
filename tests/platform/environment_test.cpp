#include "platform/environment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/scoped_env.h"

namespace orvane {
namespace {

using test::ScopedEnv;

std::size_t entries_named(const std::string& key) {
  const auto entries = platform::environment_entries();
  return static_cast<std::size_t>(
      std::count_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == key; }));
}

TEST(Environment, SetReadReplaceAndList) {
  ScopedEnv guard("ORVANE_ENVIRONMENT_TEST", nullptr);
  EXPECT_EQ(platform::environment_variable("ORVANE_ENVIRONMENT_TEST"), std::nullopt);
  EXPECT_EQ(entries_named("ORVANE_ENVIRONMENT_TEST"), 0u);

  // A value with '=' and non-ASCII text; then a replacement; then an empty value, which is set.
  for (const std::string value : {"C:\\Users\\Zoë=x", "second", ""}) {
    SCOPED_TRACE(value);
    ASSERT_TRUE(platform::set_environment_variable("ORVANE_ENVIRONMENT_TEST", value));
    EXPECT_EQ(platform::environment_variable("ORVANE_ENVIRONMENT_TEST"), value);
    const auto entries = platform::environment_entries();
    const auto it = std::find_if(entries.begin(), entries.end(), [](const auto& e) {
      return e.first == "ORVANE_ENVIRONMENT_TEST";
    });
    ASSERT_NE(it, entries.end());
    EXPECT_EQ(it->second, value);
    EXPECT_EQ(entries_named("ORVANE_ENVIRONMENT_TEST"), 1u);
  }
}

}  // namespace
}  // namespace orvane
