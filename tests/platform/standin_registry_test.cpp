#include "platform/standin/registry_standin.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/standin_session.h"

namespace orvane {
namespace {

using ::testing::HasSubstr;

const std::string kPersonalize =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

std::string failure_of(platform::RegistryPort& registry, const std::string& key,
                       const std::string& value) {
  try {
    registry.read_current_user_dword(key, value);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "no failure";
}

class StandinRegistryTest : public ::testing::Test {
 protected:
  test::StandinSession session;
  standin::StandinRegistry registry{session.dir()};
};

TEST_F(StandinRegistryTest, ReadsDwordsAndSeesEveryRewrite) {
  session.set_registry_value(kPersonalize, "AppsUseLightTheme", 0);
  EXPECT_EQ(registry.read_current_user_dword(kPersonalize, "AppsUseLightTheme"), 0u);
  session.set_registry_value(kPersonalize, "AppsUseLightTheme", 1);
  EXPECT_EQ(registry.read_current_user_dword(kPersonalize, "AppsUseLightTheme"), 1u);
  session.set_registry_value(kPersonalize, "AppsUseLightTheme", 4294967295u);
  EXPECT_EQ(registry.read_current_user_dword(kPersonalize, "AppsUseLightTheme"), 4294967295u);
}

TEST_F(StandinRegistryTest, NamesCompareWithoutRegardToCase) {
  session.set_registry_value(kPersonalize, "AppsUseLightTheme", 0);
  EXPECT_EQ(
      registry.read_current_user_dword(
          "SOFTWARE\\microsoft\\Windows\\CurrentVersion\\Themes\\personalize", "appsuselighttheme"),
      0u);
}

TEST_F(StandinRegistryTest, MissingKeysAndValuesFailWithAMessageSayingWhich) {
  EXPECT_THAT(failure_of(registry, kPersonalize, "AppsUseLightTheme"),
              HasSubstr("Registry key not found: HKEY_CURRENT_USER\\" + kPersonalize));

  session.set_registry_value(kPersonalize, "SystemUsesLightTheme", 1);
  EXPECT_THAT(failure_of(registry, kPersonalize, "AppsUseLightTheme"),
              HasSubstr("Registry value not found: HKEY_CURRENT_USER\\" + kPersonalize +
                        "\\AppsUseLightTheme"));

  session.set_registry_value(kPersonalize, "AppsUseLightTheme", "0");
  EXPECT_THAT(failure_of(registry, kPersonalize, "AppsUseLightTheme"), HasSubstr("not a DWORD"));
  session.set_registry_value(kPersonalize, "AppsUseLightTheme", -1);
  EXPECT_THAT(failure_of(registry, kPersonalize, "AppsUseLightTheme"), HasSubstr("not a DWORD"));

  session.remove_registry_key(kPersonalize);
  EXPECT_THAT(failure_of(registry, kPersonalize, "SystemUsesLightTheme"),
              HasSubstr("Registry key not found"));
}

TEST_F(StandinRegistryTest, MissingOrDamagedFile) {
  std::filesystem::remove(session.dir() / standin::REGISTRY_FILE);
  EXPECT_THAT(failure_of(registry, kPersonalize, "AppsUseLightTheme"),
              HasSubstr("Registry key not found"));

  session.write_file(standin::REGISTRY_FILE, "{\"version\": 1, ");
  EXPECT_THAT(failure_of(registry, kPersonalize, "AppsUseLightTheme"), HasSubstr("cannot parse"));

  session.write_file(standin::REGISTRY_FILE, "{\"version\": 9, \"HKEY_CURRENT_USER\": {}}");
  EXPECT_THAT(failure_of(registry, kPersonalize, "AppsUseLightTheme"), HasSubstr("version"));
}

}  // namespace
}  // namespace orvane
