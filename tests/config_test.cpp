#include "config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>

#include "build_config.h"
#include "support/run_in_child.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

using test::run_in_child;
using test::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

using Env = std::map<std::string, std::string>;

// A lookup over a fixed table (keys as given; the loader asks in upper case).
EnvLookup lookup(const Env& env) {
  return [env](std::string_view key) -> std::optional<std::string> {
    auto it = env.find(std::string(key));
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
}

const Env kRequired = {{"VANTREL_CLIENT_ID", "CLIENTID"},
                       {"VANTREL_CLIENT_SECRET", "CLIENTSECRET"},
                       {"VANTREL_AUTH_URL", "https://auth.example.test/authorize"},
                       {"VANTREL_TOKEN_URL", "https://auth.example.test/token"}};

Env with(Env env, const Env& more) {
  for (const auto& [k, v] : more) env[k] = v;
  return env;
}

std::string reason_of(const Env& env, const std::filesystem::path& cwd) {
  try {
    build_settings(lookup(env), cwd);
  } catch (const SettingsError& e) {
    return e.what();
  }
  return "(no error)";
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The banner, line by line, with the reason line left to the caller.
void expect_banner(const std::string& out, const std::function<void(const std::string&)>& reason) {
  const std::string rule(80, '=');
  const std::vector<std::string> expected = {
      rule,
      "❌ ERROR: Failed to load application settings",
      rule,
      "",
      "(reason)",
      "",
      "Required environment variables:",
      "  - VANTREL_CLIENT_ID (Vantrel OAuth client ID)",
      "  - VANTREL_CLIENT_SECRET (Vantrel OAuth client secret)",
      "  - VANTREL_AUTH_URL (Vantrel OAuth authorization URL)",
      "  - VANTREL_TOKEN_URL (Vantrel OAuth token URL)",
      "",
      "Optional environment variables:",
      "  - VANTREL_REDIRECT_URI (override redirect URI for Vantrel OAuth)",
      "  - BETTER_STACK_SOURCE_TOKEN (for remote logging)",
      "  - DEV_BACKEND_URL (for development)",
      "  - DEV_FRONTEND_URL (for development)",
      "  - DOMAIN_MAPPINGS (JSON object for custom domain-to-URL mappings)",
      "",
      "[DEPRECATED - no longer required]:",
      "  - WORKOS_API_KEY, WORKOS_CLIENT_ID",
      "",
      "Please create a .env file with required values.",
      "See .env.example for a template.",
      "",
      rule,
  };
  ASSERT_EQ(expected.size(), 26u);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), '\n');
  const auto got = lines_of(out);
  ASSERT_EQ(got.size(), expected.size()) << out;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (i == 4) {
      EXPECT_THAT(got[i], StartsWith("Reason: "));
      reason(got[i].substr(8));
    } else {
      EXPECT_EQ(got[i], expected[i]) << "line " << i + 1;
    }
  }
}

TEST(SettingsBanner, FormatsTheReasonIntoTheFixedLines) {
  expect_banner(format_settings_banner("something failed"),
                [](const std::string& reason) { EXPECT_EQ(reason, "something failed"); });
}

struct ExitCase {
  const char* name;
  Env env;
  std::string key;  // the reason names it
};

TEST(LoadSettings, PrintsTheBannerAndExitsWithStatusOne) {
  if (!test::kForkedChildren) GTEST_SKIP() << test::kNoForkedChildren;
  Env no_token_url = kRequired;
  no_token_url.erase("VANTREL_TOKEN_URL");
  const ExitCase cases[] = {
      {"token URL missing", no_token_url, "VANTREL_TOKEN_URL"},
      {"COM_REQUEST_TIMEOUT not a number", with(kRequired, {{"COM_REQUEST_TIMEOUT", "soon"}}),
       "COM_REQUEST_TIMEOUT"},
      {"COM_REQUEST_TIMEOUT out of range", with(kRequired, {{"COM_REQUEST_TIMEOUT", "0"}}),
       "COM_REQUEST_TIMEOUT"},
      {"MAX_RETRIES not a number", with(kRequired, {{"MAX_RETRIES", "three"}}), "MAX_RETRIES"},
      {"DOMAIN_MAPPINGS not JSON", with(kRequired, {{"DOMAIN_MAPPINGS", "{acme: nope}"}}),
       "DOMAIN_MAPPINGS must be valid JSON: "},
  };
  TempDir cwd;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = run_in_child(c.env, cwd.path(), [] { load_settings(); });
    EXPECT_EQ(result.exit_status, 1);
    expect_banner(result.out, [&](const std::string& reason) {
      EXPECT_THAT(reason, HasSubstr(c.key));
      // The other keys are fine and are not blamed.
      if (c.key != "VANTREL_TOKEN_URL") {
        EXPECT_THAT(reason, Not(HasSubstr("VANTREL_TOKEN_URL")));
      }
    });
  }
}

TEST(LoadSettings, ValidConfigurationPrintsNothing) {
  if (!test::kForkedChildren) GTEST_SKIP() << test::kNoForkedChildren;
  TempDir cwd;
  const auto result = run_in_child(kRequired, cwd.path(), [] {
    const Settings& first = settings();
    if (&first != &settings()) std::exit(3);
    if (first.vantrel_client_id != "CLIENTID" || first.com_request_timeout != 300) std::exit(4);
  });
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "");
}

TEST(LoadSettings, UnreadableWorkingDirectoryDotenvStopsTheStartNamingFileAndLine) {
  if (!test::kForkedChildren) GTEST_SKIP() << test::kNoForkedChildren;
  TempDir cwd;
  cwd.write(".env", "VANTREL_AUTH_URL=https://a\nVANTREL_TOKEN_URL='unclosed\n");
  const auto result = run_in_child(kRequired, cwd.path(), [] { load_settings(); });
  EXPECT_EQ(result.exit_status, 1);
  expect_banner(result.out, [&](const std::string& reason) {
    EXPECT_THAT(reason, HasSubstr((cwd.path() / ".env").string() + ": line 2:"));
  });
}

TEST(BuildSettings, ReasonNamesEveryFailingKey) {
  Env env = with(kRequired, {{"MAX_RETRIES", "x"}, {"BASE_DELAY", "slow"}});
  env.erase("VANTREL_CLIENT_SECRET");
  TempDir cwd;
  const auto reason = reason_of(env, cwd.path());
  EXPECT_THAT(reason, HasSubstr("VANTREL_CLIENT_SECRET"));
  EXPECT_THAT(reason, HasSubstr("MAX_RETRIES"));
  EXPECT_THAT(reason, HasSubstr("BASE_DELAY"));
  EXPECT_THAT(reason, StartsWith("3 settings are invalid: "));
  EXPECT_EQ(reason.find('\n'), std::string::npos);
}

TEST(BuildSettings, DefaultsWhenOnlyRequiredKeysAreSet) {
  TempDir cwd;
  const Settings s = build_settings(lookup(kRequired), cwd.path());
  EXPECT_EQ(s.vantrel_client_id, "CLIENTID");
  EXPECT_EQ(s.vantrel_client_secret, "CLIENTSECRET");
  EXPECT_EQ(s.com_request_timeout, 300);
  EXPECT_EQ(s.default_request_timeout, 30);
  EXPECT_EQ(s.max_retries, 3);
  EXPECT_EQ(s.base_delay, 1.0);
  EXPECT_EQ(s.max_delay, 30.0);
  EXPECT_EQ(s.server_port_min, 5174);
  EXPECT_EQ(s.server_port_max, 5195);
  EXPECT_FALSE(s.workos_api_key || s.workos_client_id || s.vantrel_redirect_uri ||
               s.dev_backend_url || s.dev_frontend_url || s.activity_gateway_url ||
               s.domain_mappings || s.better_stack_source_token || s.server_secret_key);
}

TEST(BuildSettings, EnvironmentBeatsWorkingDirectoryDotenvWhichFillsMissingKeys) {
  TempDir cwd;
  cwd.write(".env",
            "VANTREL_CLIENT_ID=from-dotenv\n"
            "vantrel_token_url=https://dotenv.example.test/token\n"  // any case
            "Dev_Backend_Url=https://dev.example.test\n"
            "UNDECLARED_KEY=ignored\n"
            "COM_REQUEST_TIMEOUT=10\n"
            "COM_REQUEST_TIMEOUT=12\n"  // the last one counts
            "MAX_RETRIES=5\n");
  Env env = kRequired;
  env.erase("VANTREL_TOKEN_URL");
  env["MAX_RETRIES"] = "7";
  const Settings s = build_settings(lookup(env), cwd.path());
  EXPECT_EQ(s.vantrel_client_id, "CLIENTID");
  EXPECT_EQ(s.vantrel_token_url, "https://dotenv.example.test/token");
  EXPECT_EQ(s.dev_backend_url, "https://dev.example.test");
  EXPECT_EQ(s.com_request_timeout, 12);
  EXPECT_EQ(s.max_retries, 7);
}

TEST(BuildSettings, ProcessEnvironmentKeysMatchWithoutRegardToCase) {
  if (!test::kForkedChildren) GTEST_SKIP() << test::kNoForkedChildren;
  TempDir cwd;
  Env env = kRequired;
  env.erase("VANTREL_TOKEN_URL");
  env["Vantrel_Token_Url"] = "https://mixed.example.test/token";
  env["server_port_min"] = "6000";
  const auto result = run_in_child(env, cwd.path(), [&] {
    const Settings s = build_settings(process_environment(), cwd.path());
    std::cout << s.vantrel_token_url << " " << s.server_port_min;
  });
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "https://mixed.example.test/token 6000");
}

TEST(BuildSettings, EmptyValuesAreValuesNotAbsence) {
  TempDir cwd;
  const Settings s = build_settings(
      lookup(with(kRequired, {{"VANTREL_CLIENT_ID", ""}, {"DEV_BACKEND_URL", ""}})), cwd.path());
  EXPECT_EQ(s.vantrel_client_id, "");
  EXPECT_EQ(s.dev_backend_url, "");
  EXPECT_THAT(reason_of(with(kRequired, {{"SERVER_PORT_MAX", ""}}), cwd.path()),
              HasSubstr("SERVER_PORT_MAX"));
}

struct NumberCase {
  std::string text;
  bool valid;
  double value;
};

TEST(BuildSettings, IntegerFieldsTakeOnlyWholeNumbers) {
  const NumberCase cases[] = {
      {"42", true, 42},  {" 42 ", true, 42}, {"+7", true, 7},
      {"-3", true, -3},  {"\t0\n", true, 0}, {"4.0", false, 0},
      {"abc", false, 0}, {"", false, 0},     {"   ", false, 0},
      {"1e3", false, 0}, {"0x10", false, 0}, {"1 2", false, 0},
      {"+", false, 0},   {"--1", false, 0},  {"99999999999999999999", false, 0},
  };
  TempDir cwd;
  for (const auto& c : cases) {
    SCOPED_TRACE("MAX_RETRIES=\"" + c.text + "\"");
    const Env env = with(kRequired, {{"MAX_RETRIES", c.text}});
    if (c.valid) {
      EXPECT_EQ(build_settings(lookup(env), cwd.path()).max_retries, c.value);
    } else {
      EXPECT_THAT(reason_of(env, cwd.path()), HasSubstr("MAX_RETRIES"));
    }
  }
}

// The content worker's time-out is turned into milliseconds and waited for: it must be a
// positive number of seconds no larger than an hour.
TEST(BuildSettings, ComRequestTimeoutIsPositiveSecondsUpToAnHour) {
  const NumberCase cases[] = {
      {"1", true, 1},
      {" 300 ", true, 300},
      {"3600", true, 3600},
      {"0", false, 0},
      {"-5", false, 0},
      {"3601", false, 0},
      {"9300000000000000", false, 0},
      {"9223372036854775807", false, 0},
      {"abc", false, 0},
  };
  TempDir cwd;
  for (const auto& c : cases) {
    SCOPED_TRACE("COM_REQUEST_TIMEOUT=\"" + c.text + "\"");
    const Env env = with(kRequired, {{"COM_REQUEST_TIMEOUT", c.text}});
    if (c.valid) {
      EXPECT_EQ(build_settings(lookup(env), cwd.path()).com_request_timeout, c.value);
    } else {
      EXPECT_THAT(reason_of(env, cwd.path()), HasSubstr("COM_REQUEST_TIMEOUT"));
    }
  }
  EXPECT_THAT(reason_of(with(kRequired, {{"COM_REQUEST_TIMEOUT", "0"}}), cwd.path()),
              HasSubstr("COM_REQUEST_TIMEOUT must be from 1 to 3600, got \"0\""));
}

TEST(BuildSettings, IdleTimeoutIsOffOrAMinuteToADay) {
  const NumberCase cases[] = {
      {"0", true, 0},    {"60", true, 60}, {" 600 ", true, 600}, {"86400", true, 86400},
      {"59", false, 0},  {"1", false, 0},  {"-60", false, 0},    {"86401", false, 0},
      {"10m", false, 0}, {"", false, 0},
  };
  TempDir cwd;
  EXPECT_EQ(build_settings(lookup(kRequired), cwd.path()).idle_timeout, 600) << "the default";
  for (const auto& c : cases) {
    SCOPED_TRACE("IDLE_TIMEOUT=\"" + c.text + "\"");
    const Env env = with(kRequired, {{"IDLE_TIMEOUT", c.text}});
    if (c.valid) {
      EXPECT_EQ(build_settings(lookup(env), cwd.path()).idle_timeout, c.value);
    } else {
      EXPECT_THAT(reason_of(env, cwd.path()), HasSubstr("IDLE_TIMEOUT"));
    }
  }
  EXPECT_THAT(reason_of(with(kRequired, {{"IDLE_TIMEOUT", "30"}}), cwd.path()),
              HasSubstr("IDLE_TIMEOUT must be 0 or from 60 to 86400, got \"30\""));
}

TEST(BuildSettings, ExclusionListsAreCommaSeparatedAndSitesMustBeHostNames) {
  TempDir cwd;
  const Settings none = build_settings(lookup(kRequired), cwd.path());
  EXPECT_TRUE(none.excluded_apps.empty());
  EXPECT_TRUE(none.excluded_sites.empty());

  const Settings s = build_settings(
      lookup(with(kRequired, {{"EXCLUDED_APPS", " Bank.EXE, ,KeePass.exe,"},
                              {"EXCLUDED_SITES", "Bank.example, *.health.example ,x_y.test"}})),
      cwd.path());
  EXPECT_EQ(s.excluded_apps, (std::vector<std::string>{"bank.exe", "keepass.exe"}));
  EXPECT_EQ(s.excluded_sites,
            (std::vector<std::string>{"bank.example", "*.health.example", "x_y.test"}));

  for (const char* bad : {"https://bank.example/", "bank.example:443", "*bank.example",
                          "a.*.example", "bank..example", ".bank.example", "bank example"}) {
    SCOPED_TRACE(bad);
    EXPECT_THAT(
        reason_of(with(kRequired, {{"EXCLUDED_SITES", std::string("ok.test,") + bad}}), cwd.path()),
        HasSubstr("EXCLUDED_SITES must list host names"));
  }
}

TEST(BuildSettings, RealFieldsTakeNumbers) {
  const NumberCase cases[] = {
      {"2", true, 2},    {"2.5", true, 2.5},    {" -1.5e3 ", true, -1500}, {".5", true, 0.5},
      {"5.", true, 5},   {"+1E-2", true, 0.01}, {"abc", false, 0},         {"", false, 0},
      {"nan", false, 0}, {"inf", false, 0},     {"1,5", false, 0},         {"1e", false, 0},
      {".", false, 0},   {"1e999", false, 0},
  };
  TempDir cwd;
  for (const auto& c : cases) {
    SCOPED_TRACE("BASE_DELAY=\"" + c.text + "\"");
    const Env env = with(kRequired, {{"BASE_DELAY", c.text}});
    if (c.valid) {
      EXPECT_DOUBLE_EQ(build_settings(lookup(env), cwd.path()).base_delay, c.value);
    } else {
      EXPECT_THAT(reason_of(env, cwd.path()), HasSubstr("BASE_DELAY"));
    }
  }
}

TEST(DomainMappings, BlankIsAbsentAndOnlySyntaxIsChecked) {
  EXPECT_EQ(parse_domain_mappings(std::nullopt), std::nullopt);
  EXPECT_EQ(parse_domain_mappings(std::string(" \t\n ")), std::nullopt);
  EXPECT_EQ(parse_domain_mappings(std::string("[1, 2]")), "[1, 2]");
  EXPECT_EQ(parse_domain_mappings(std::string(" {\"a\": {}} ")), " {\"a\": {}} ");
  try {
    parse_domain_mappings(std::string("{\"a\": "));
    FAIL() << "no error";
  } catch (const SettingsError& e) {
    EXPECT_THAT(e.what(), StartsWith("DOMAIN_MAPPINGS must be valid JSON: "));
    EXPECT_THAT(e.what(), HasSubstr("parse error"));
  }

  TempDir cwd;
  const Settings blank =
      build_settings(lookup(with(kRequired, {{"DOMAIN_MAPPINGS", "   "}})), cwd.path());
  EXPECT_FALSE(blank.domain_mappings.has_value());
  EXPECT_TRUE(get_domain_mappings(blank).empty());
  const Settings array =
      build_settings(lookup(with(kRequired, {{"DOMAIN_MAPPINGS", "[\"x\"]"}})), cwd.path());
  EXPECT_EQ(array.domain_mappings, "[\"x\"]");
  EXPECT_TRUE(get_domain_mappings(array).empty());
}

TEST(DomainMappings, MapsDomainsToTheirTextMembers) {
  Settings s;
  s.domain_mappings =
      R"({"acme": {"api": "https://api.acme.example", "dashboard": "https://acme.example"},
                          "beta": {"api": "https://beta.example", "extra": 5},
                          "odd": "not an object"})";
  const DomainMappings expected = {
      {"acme", {{"api", "https://api.acme.example"}, {"dashboard", "https://acme.example"}}},
      {"beta", {{"api", "https://beta.example"}}},
      {"odd", {}},
  };
  EXPECT_EQ(get_domain_mappings(s), expected);
}

struct GatewayCase {
  const char* name;
  std::optional<std::string> fixed;
  std::optional<std::string> api;
  std::optional<std::string> expected;
};

TEST(ActivityGatewayUrl, FollowsTheSettingThenTheHostTable) {
  const GatewayHostMap map = {{"dev.platform.test", "gw.dev.platform.test"},
                              {"staging.platform.test", "gw.staging.platform.test"},
                              {"platform.test", "gw.platform.test"}};
  const std::nullopt_t none = std::nullopt;
  const GatewayCase cases[] = {
      {"fixed URL loses every trailing slash", "https://gw.fixed.example//",
       "https://eu.platform.test", "https://gw.fixed.example"},
      {"fixed URL even without API URL", "http://gw.fixed.example/", none,
       "http://gw.fixed.example"},
      {"fixed URL of slashes only", "//", "https://eu.platform.test", none},
      {"empty fixed URL is not set", "", "https://eu.platform.test", "https://eu.gw.platform.test"},
      {"regional production host", none, "https://eu.platform.test", "https://eu.gw.platform.test"},
      {"host is exactly the domain", none, "https://platform.test", "https://gw.platform.test"},
      {"port, path, query and fragment dropped", none, "http://eu.platform.test:8443/v1/x?q=1#f",
       "http://eu.gw.platform.test"},
      {"no dot before the domain", none, "https://acmeplatform.test",
       "https://acmegw.platform.test"},
      {"development row comes first", none, "https://us.dev.platform.test",
       "https://us.gw.dev.platform.test"},
      {"staging row", none, "https://us.staging.platform.test",
       "https://us.gw.staging.platform.test"},
      {"host and scheme lower-cased", none, "HTTPS://EU.Platform.TEST/",
       "https://eu.gw.platform.test"},
      {"user information dropped", none, "https://user:pw@eu.platform.test",
       "https://eu.gw.platform.test"},
      {"host under no platform domain", none, "https://api.other.example", none},
      {"domain text only in the path", none, "https://api.other.example/platform.test", none},
      {"absent API URL", none, none, none},
      {"empty API URL", none, "", none},
      {"no scheme", none, "eu.platform.test", none},
      {"scheme without host", none, "mailto:x@platform.test", none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(get_activity_gateway_url(c.fixed, c.api, map), c.expected);
  }
}

TEST(ActivityGatewayUrl, ProcessInstanceUsesSettingAndBuiltHostMap) {
  if (!test::kForkedChildren) GTEST_SKIP() << test::kNoForkedChildren;
  TempDir cwd;
  const std::string production(platform_domains()[2]);
  const auto derived = run_in_child(kRequired, cwd.path(), [&] {
    std::cout << get_activity_gateway_url(std::string("https://eu.") + production + ":1/p")
                     .value_or("(absent)");
  });
  EXPECT_EQ(derived.exit_status, 0);
  EXPECT_EQ(derived.out, "https://eu.gw." + production);

  const auto fixed = run_in_child(
      with(kRequired, {{"ACTIVITY_GATEWAY_URL", "https://gw.example.test///"}}), cwd.path(),
      [&] { std::cout << get_activity_gateway_url(std::nullopt).value_or("(absent)"); });
  EXPECT_EQ(fixed.out, "https://gw.example.test");
}

TEST(ServerSecretKey, FreshRandomKeyUnlessConfigured) {
  const Settings unset;
  const auto a = get_server_secret_key(unset);
  const auto b = get_server_secret_key(unset);
  EXPECT_NE(a, b);
  for (const auto& key : {a, b}) {
    EXPECT_EQ(key.size(), 64u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
  }
  Settings configured;
  configured.server_secret_key = "configured-key";
  EXPECT_EQ(get_server_secret_key(configured), "configured-key");
  configured.server_secret_key = "";
  EXPECT_EQ(get_server_secret_key(configured).size(), 64u);
}

TEST(EnvExample, TheCommittedTemplateIsReadableAndHoldsTheRequiredKeys) {
  TempDir cwd;
  std::filesystem::copy_file(std::filesystem::path(ORVANE_SOURCE_DIR) / ".env.example",
                             cwd.path() / ".env");
  const Settings s = build_settings(lookup({}), cwd.path());
  EXPECT_FALSE(s.vantrel_client_id.empty());
  EXPECT_FALSE(s.vantrel_token_url.empty());
  EXPECT_EQ(s.com_request_timeout, 300);
}

}  // namespace
}  // namespace orvane
