#include "build_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>

#include "dotenv.h"
#include "support/run_in_child.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

using test::run_in_child;
using test::TempDir;
using ::testing::HasSubstr;

using Env = std::map<std::string, std::string>;

std::string env_or(const char* key, const char* fallback) {
  const char* v = std::getenv(key);
  return v ? v : fallback;
}

TEST(BuildDefaults, NeverReplaceAKeyTheEnvironmentHolds) {
  TempDir cwd;
  const BuildDefault defaults[] = {{"VANTREL_CLIENT_ID", "BUILDCLIENTID"},
                                   {"VANTREL_AUTH_URL", "https://build.example.test/authorize"},
                                   {"CLOUDFRONT_URL", "https://updates.example.test"},
                                   {"BETTER_STACK_SOURCE_TOKEN", "placeholder"}};
  const auto result = run_in_child({{"VANTREL_CLIENT_ID", "ADMINCLIENTID"},
                                    {"cloudfront_url", "https://admin.example.test"},
                                    {"BETTER_STACK_SOURCE_TOKEN", ""}},
                                   cwd.path(), [&] {
                                     std::cout << apply_build_defaults(defaults) << "|"
                                               << env_or("VANTREL_CLIENT_ID", "-") << "|"
                                               << env_or("VANTREL_AUTH_URL", "-") << "|"
                                               << env_or("CLOUDFRONT_URL", "-") << "|"
                                               << env_or("BETTER_STACK_SOURCE_TOKEN", "-");
                                   });
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "1|ADMINCLIENTID|https://build.example.test/authorize|-|");
}

TEST(BuildDefaults, TheBuiltDefaultsAreAppliedAndYieldToTheEnvironment) {
  EXPECT_EQ(has_build_config(), !build_time_defaults().empty());
  TempDir cwd;
  const auto fresh = run_in_child({}, cwd.path(), [] {
    if (apply_build_config() != static_cast<int>(build_time_defaults().size())) std::exit(3);
    for (const auto& d : build_time_defaults())
      if (env_or(std::string(d.key).c_str(), "(unset)") != d.value) std::exit(4);
  });
  EXPECT_EQ(fresh.exit_status, 0);

  Env preset;
  for (const auto& d : build_time_defaults()) preset[std::string(d.key)] = "preset";
  const auto kept = run_in_child(preset, cwd.path(), [] {
    if (apply_build_config() != 0) std::exit(3);
    for (const auto& d : build_time_defaults())
      if (env_or(std::string(d.key).c_str(), "(unset)") != "preset") std::exit(4);
  });
  EXPECT_EQ(kept.exit_status, 0);
}

TEST(BuildDefaults, PackagedOrderEnvironmentThenBuildThenWorkingDirectoryDotenvThenDefaults) {
  TempDir cwd;
  cwd.write(".env",
            "VANTREL_CLIENT_ID=DOTENVCLIENTID\n"
            "VANTREL_AUTH_URL=https://dotenv.example.test/authorize\n"
            "VANTREL_TOKEN_URL=https://dotenv.example.test/token\n"
            "VANTREL_CLIENT_SECRET=DOTENVSECRET\n");
  const BuildDefault defaults[] = {{"VANTREL_CLIENT_ID", "BUILDCLIENTID"},
                                   {"VANTREL_AUTH_URL", "https://build.example.test/authorize"}};
  const auto result = run_in_child({{"VANTREL_CLIENT_ID", "ENVCLIENTID"}}, cwd.path(), [&] {
    apply_build_defaults(defaults);
    const Settings s = build_settings(process_environment(), std::filesystem::current_path());
    std::cout << s.vantrel_client_id << "|" << s.vantrel_auth_url << "|" << s.vantrel_token_url
              << "|" << s.com_request_timeout;
  });
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(
      result.out,
      "ENVCLIENTID|https://build.example.test/authorize|https://dotenv.example.test/token|300");
}

TEST(HostMap, GatewayDomainIsGwInFrontOfEachPlatformDomain) {
  const auto domains = platform_domains();
  const auto& map = gateway_host_map();
  ASSERT_EQ(map.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_FALSE(domains[i].empty());
    EXPECT_EQ(map[i].first, domains[i]);
    EXPECT_EQ(map[i].second, "gw." + std::string(domains[i]));
    EXPECT_EQ(map[i].first.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.-"),
              std::string::npos);
  }
  EXPECT_FALSE(product_web_domain().empty());
}

// Reads the value of `key` from the build's CMakeCache.txt ("KEY:TYPE=value"), or absent.
std::optional<std::string> cache_value(const std::string& key) {
  std::ifstream in(std::filesystem::path(ORVANE_TEST_BINARY_DIR) / "CMakeCache.txt");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key + ":", 0) != 0) continue;
    const auto eq = line.find('=');
    if (eq != std::string::npos) return line.substr(eq + 1);
  }
  return std::nullopt;
}

TEST(GeneratedBuildConfig, HoldsExactlyTheValuesHandedToTheBuild) {
  const auto file = cache_value("ORVANE_BUILD_CONFIG");
  std::map<std::string, std::string> handed;
  if (file && !file->empty()) {
    const auto entries = read_dotenv_file(*file);
    for (const auto& [key, value] : entries.value()) handed[key] = value;
  }
  const char* keys[] = {"CLOUDFRONT_URL",
                        "CLOUDFRONT_UPDATE_KEY",
                        "VANTREL_CLIENT_ID",
                        "VANTREL_CLIENT_SECRET",
                        "VANTREL_AUTH_URL",
                        "VANTREL_TOKEN_URL",
                        "BETTER_STACK_SOURCE_TOKEN",
                        "DD_API_KEY",
                        "DD_SITE",
                        "DD_SERVICE",
                        "DD_ENV",
                        "WORKOS_API_KEY",
                        "WORKOS_CLIENT_ID"};
  std::vector<std::pair<std::string, std::string>> expected;
  for (const char* key : keys) {
    std::string value = cache_value(key).value_or("");
    if (value.empty()) value = handed.count(key) ? handed[key] : "";
    if (!value.empty()) expected.emplace_back(key, value);
  }
  std::vector<std::pair<std::string, std::string>> built;
  for (const auto& d : build_time_defaults()) built.emplace_back(d.key, d.value);
  EXPECT_EQ(built, expected);

  const char* domain_keys[] = {"ORVANE_PLATFORM_DOMAIN_DEV", "ORVANE_PLATFORM_DOMAIN_STAGING",
                               "ORVANE_PLATFORM_DOMAIN_PROD"};
  for (int i = 0; i < 3; ++i) {
    std::string value = cache_value(domain_keys[i]).value_or("");
    if (value.empty() && handed.count(domain_keys[i])) value = handed[domain_keys[i]];
    for (auto& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!value.empty()) {
      EXPECT_EQ(platform_domains()[i], value) << domain_keys[i];
    }
  }
  EXPECT_EQ(has_build_config(), !expected.empty());
}

TEST(SourceDotenv, NearestFolderUpwardsThatHasOne) {
  TempDir root;
  root.write("tree/.env", "A=outer\n");
  root.write("tree/src/.env", "A=inner\n");
  std::filesystem::create_directories(root.path() / "tree/src/build/bin");
  std::filesystem::create_directories(root.path() / "tree/other/bin");
  EXPECT_EQ(find_source_dotenv(root.path() / "tree/src/build/bin"), root.path() / "tree/src/.env");
  EXPECT_EQ(find_source_dotenv(root.path() / "tree/src"), root.path() / "tree/src/.env");
  EXPECT_EQ(find_source_dotenv(root.path() / "tree/other/bin"), root.path() / "tree/.env");
}

TEST(PrepareEnvironment, LoadsTheSourceDotenvInADevelopmentRunOrTheBuildDefaultsWhenPackaged) {
  TempDir root;
  root.write("src/.env",
             "VANTREL_CLIENT_ID=SOURCECLIENTID\n"
             "VANTREL_AUTH_URL=https://source.example.test/authorize\n"
             "ORVANE_DEBUG=1\n");
  const auto program_dir = root.path() / "src/build/bin";
  std::filesystem::create_directories(program_dir);
  const auto result = run_in_child({{"VANTREL_CLIENT_ID", "ENVCLIENTID"}}, root.path(), [&] {
    prepare_environment(program_dir);
    std::cout << env_or("VANTREL_CLIENT_ID", "-") << "|" << env_or("VANTREL_AUTH_URL", "-") << "|"
              << env_or("ORVANE_DEBUG", "-");
  });
  EXPECT_EQ(result.exit_status, 0);
  if constexpr (kPackagedBuild) {
    // The packaged program never reads a source folder's .env.
    std::string auth = "-";
    for (const auto& d : build_time_defaults())
      if (d.key == "VANTREL_AUTH_URL") auth = std::string(d.value);
    EXPECT_EQ(result.out, "ENVCLIENTID|" + auth + "|-");
  } else {
    EXPECT_EQ(result.out, "ENVCLIENTID|https://source.example.test/authorize|1");
  }
}

TEST(PrepareEnvironment, UnreadableSourceDotenvEndsWithTheBannerAndStatusOne) {
  if constexpr (kPackagedBuild) GTEST_SKIP() << "the packaged program reads no source .env";
  TempDir root;
  const auto file = root.write("src/.env", "VANTREL_CLIENT_ID=x\nthis is not a setting\n");
  const auto result =
      run_in_child({}, root.path(), [&] { prepare_environment(root.path() / "src"); });
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_THAT(result.out, HasSubstr("❌ ERROR: Failed to load application settings\n"));
  EXPECT_THAT(result.out, HasSubstr("Reason: " + file.string() + ": line 2: "));
}

TEST(FallbackEnvironment, OnlyThePackagedBuildWithoutBuildDefaultsReadsInternalDotenv) {
  TempDir root;
  root.write("_internal/.env",
             "VANTREL_TOKEN_URL=https://fallback.example.test/token\n"
             "VANTREL_CLIENT_ID=FALLBACKID\n");
  const auto result = run_in_child({{"VANTREL_CLIENT_ID", "ENVCLIENTID"}}, root.path(), [&] {
    load_fallback_environment(root.path());
    std::cout << env_or("VANTREL_CLIENT_ID", "-") << "|" << env_or("VANTREL_TOKEN_URL", "-");
  });
  EXPECT_EQ(result.exit_status, 0);
  if (kPackagedBuild && !has_build_config()) {
    EXPECT_EQ(result.out, "ENVCLIENTID|https://fallback.example.test/token");
  } else {
    EXPECT_EQ(result.out, "ENVCLIENTID|-");
  }
}

}  // namespace
}  // namespace orvane
