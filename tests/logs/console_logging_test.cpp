#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "logs/custom_logger.h"
#include "platform/local_time.h"
#include "support/scoped_env.h"

namespace orvane {
namespace logs_test {

struct ReaderFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace logs_test

namespace {

using test::ScopedEnv;

class FixedClock final : public Clock {
 public:
  explicit FixedClock(SysTime t) : t_(t) {}
  SysTime now() const override { return t_; }
  void sleep_for(Seconds) override {}

 private:
  SysTime t_;
};

// 09:15:02.347 today, local time.
SysTime local_morning() {
  std::time_t now = std::time(nullptr);
  std::tm tm = platform::local_calendar_time(now);
  tm.tm_hour = 9;
  tm.tm_min = 15;
  tm.tm_sec = 2;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(347);
}

LoggerOptions console_options(std::ostream& out, const char* name = "app", bool debug = false) {
  LoggerOptions options;
  options.name = name;
  options.debug = debug;
  options.console = true;
  options.console_stream = &out;
  return options;
}

TEST(ConsoleLogging, NormalFormat) {
  std::ostringstream out;
  auto app = _make_logger(console_options(out));
  app->info("Starting tracking...");
  app->debug("dropped below the threshold");
  app->warning("Tracker %s did not stop within %d s", std::string("WINWORD.EXE"), 5);
  app->error("100% of nothing");
  auto com = _make_logger(console_options(out, "com_handler"));
  com->error("Error getting content from Word document: %s", "busy");
  EXPECT_EQ(out.str(),
            "INFO - app - Starting tracking...\n"
            "WARNING - app - Tracker WINWORD.EXE did not stop within 5 s\n"
            "ERROR - app - 100% of nothing\n"
            "ERROR - com_handler - Error getting content from Word document: busy\n");
}

TEST(ConsoleLogging, DebugFormatWithLocalClockTime) {
  std::ostringstream out;
  FixedClock clock(local_morning());
  LoggerOptions options = console_options(out, "app", true);
  options.clock = &clock;
  auto app = _make_logger(options);
  app->info("Starting tracking...");
  app->debug("Significant change detected in %s", "chrome.exe");
  EXPECT_EQ(out.str(),
            "09:15:02.347 INFO [app] Starting tracking...\n"
            "09:15:02.347 DEBUG [app] Significant change detected in chrome.exe\n");
}

TEST(ConsoleLogging, DebugFormatUsesTheRealClock) {
  std::ostringstream out;
  auto app = _make_logger(console_options(out, "com_handler", true));
  app->warning("x");
  EXPECT_TRUE(std::regex_match(out.str(),
                               std::regex(R"(\d\d:\d\d:\d\d\.\d{3} WARNING \[com_handler\] x\n)")))
      << out.str();
}

TEST(ConsoleLogging, ExceptionDescriptionFollowsTheLine) {
  std::ostringstream out;
  auto app = _make_logger(console_options(out));
  try {
    throw logs_test::ReaderFailure("cannot open C:\\Users\\jane\\a.docx");
  } catch (const std::exception& e) {
    app->exception("Error in log_entry: %s", e.what());
  }
  try {
    throw 42;
  } catch (...) {
    app->exception("odd failure");
  }
  app->exception("no exception being handled");
  // Console text is not masked.
  EXPECT_EQ(out.str(),
            "ERROR - app - Error in log_entry: cannot open C:\\Users\\jane\\a.docx\n"
            "orvane::logs_test::ReaderFailure: cannot open C:\\Users\\jane\\a.docx\n"
            "ERROR - app - odd failure\n"
            "int\n"
            "ERROR - app - no exception being handled\n");
}

TEST(ConsoleLogging, PackagedBuildWritesNothing) {
  std::ostringstream out;
  LoggerOptions options = console_options(out);
  options.console = false;
  auto app = _make_logger(options);
  app->error("nowhere");
  EXPECT_EQ(out.str(), "");
}

TEST(ConsoleLogging, LinesFromManyThreadsStayWhole) {
  std::ostringstream out;
  auto app = _make_logger(console_options(out));
  auto com = _make_logger(console_options(out, "com_handler"));
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) (t % 2 ? *app : *com).info("thread %d line %d", t, i);
    });
  }
  for (auto& th : threads) th.join();
  std::istringstream lines(out.str());
  std::string line;
  int count = 0;
  const std::regex form(R"(INFO - (app|com_handler) - thread \d line \d+)");
  while (std::getline(lines, line)) {
    ++count;
    ASSERT_TRUE(std::regex_match(line, form)) << line;
  }
  EXPECT_EQ(count, 1600);
}

// ---- options from the environment ----

TEST(LoggerOptionsFromEnvironment, AnyNonEmptyOrvaneDebugTurnsDebugOn) {
  struct Case {
    const char* value;
    bool debug;
  };
  for (const Case c : {Case{nullptr, false}, Case{"", false}, Case{"0", true}, Case{"1", true},
                       Case{"false", true}}) {
    ScopedEnv env("ORVANE_DEBUG", c.value);
    EXPECT_EQ(logger_options_from_environment("app").debug, c.debug)
        << (c.value ? c.value : "unset");
    auto made = _make_logger("app");
    EXPECT_EQ(made->enabled(LogLevel::debug), c.debug);
    EXPECT_TRUE(made->enabled(LogLevel::info));
  }
}

TEST(LoggerOptionsFromEnvironment, DatadogKeysAndDefaults) {
  {
    ScopedEnv key("DD_API_KEY", nullptr), site("DD_SITE", nullptr), service("DD_SERVICE", nullptr),
        env("DD_ENV", nullptr);
    const LoggerOptions o = logger_options_from_environment("com_handler");
    EXPECT_EQ(o.name, "com_handler");
    EXPECT_EQ(o.dd_api_key, "");
    EXPECT_EQ(o.dd_site, "datadoghq.com");
    EXPECT_EQ(o.dd_service, "orvane-desktop-application");
    EXPECT_EQ(o.dd_env, "production");
#ifdef ORVANE_PACKAGED
    EXPECT_FALSE(o.console);
#else
    EXPECT_TRUE(o.console);
#endif
  }
  {
    ScopedEnv key("DD_API_KEY", "k1"), site("DD_SITE", "datadoghq.eu"),
        service("DD_SERVICE", "svc"), env("DD_ENV", "staging");
    const LoggerOptions o = logger_options_from_environment("app");
    EXPECT_EQ(o.dd_api_key, "k1");
    EXPECT_EQ(o.dd_site, "datadoghq.eu");
    EXPECT_EQ(o.dd_service, "svc");
    EXPECT_EQ(o.dd_env, "staging");
  }
  {
    ScopedEnv site("DD_SITE", "");
    EXPECT_EQ(logger_options_from_environment("app").dd_site, "datadoghq.com");
  }
  {
    // Set and empty is set (a `DD_ENV=` line of a .env file): only an empty site counts as unset.
    ScopedEnv service("DD_SERVICE", ""), env("DD_ENV", "");
    const LoggerOptions o = logger_options_from_environment("app");
    EXPECT_EQ(o.dd_service, "");
    EXPECT_EQ(o.dd_env, "");
  }
}

TEST(ProcessLoggers, NamesAndUserId) {
  EXPECT_EQ(logger().name(), "app");
  EXPECT_EQ(com_logger().name(), "com_handler");
  EXPECT_EQ(&logger(), &logger());
  EXPECT_EQ(current_user_id(), "unknown");
  set_user_id("org-7");
  EXPECT_EQ(current_user_id(), "org-7");
  set_user_id("unknown");
}

}  // namespace
}  // namespace orvane
