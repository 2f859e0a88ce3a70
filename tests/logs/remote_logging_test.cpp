#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "logs/custom_logger.h"
#include "logs/datadog_handler.h"
#include "logs/queue_listener.h"
#include "support/remote_log_intake.h"
#include "support/run_in_child.h"
#include "support/scoped_env.h"
#include "support/scripted_http_server.h"
#include "support/thread_count.h"

namespace orvane {
namespace logs_test {

struct ReaderFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace logs_test

namespace {

using namespace std::chrono_literals;

Json only_record(const test::CapturedRequest& r) {
  const Json body = Json::parse(r.body);
  EXPECT_TRUE(body.is_array());
  EXPECT_EQ(body.size(), 1u);
  return body.at(0);
}

std::vector<std::string> member_names(const Json& record) {
  std::vector<std::string> names;
  for (const auto& [key, value] : record.items()) names.push_back(key);
  return names;
}

class RemoteLogging : public ::testing::Test {
 protected:
  RemoteLogging() { intake_.set_fallback({202, "{}"}); }
  void SetUp() override { set_user_id("unknown"); }
  void TearDown() override { set_user_id("unknown"); }

  LoggerOptions remote_options(const char* name = "app") {
    LoggerOptions options =
        test::remote_logger_options(name, intake_.base_url() + test::kLogIntakePath);
    options.debug = true;
    options.error_stream = &errors_;
    options.dd_service = "orvane-test";
    options.dd_env = "staging";
    return options;
  }
  // Waits (at most 10 s) until at least `count` posts have arrived; returns every post so far.
  std::vector<test::CapturedRequest> posts(std::size_t count) {
    intake_.wait_for_requests(count, 10s);
    return intake_.requests();
  }

  test::ScriptedHttpServer intake_;
  std::ostringstream errors_;
};

TEST_F(RemoteLogging, OneRecordPerPostWithTheFixedMembersAndHeaders) {
  auto app = _make_logger(remote_options());
  ASSERT_TRUE(app->remote_enabled());
  app->info("Starting tracking %s", "now");
  const auto got = posts(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "POST");
  EXPECT_EQ(got[0].path, "/api/v2/logs");
  EXPECT_EQ(got[0].header("DD-API-KEY"), "test-api-key");
  EXPECT_EQ(got[0].header("Content-Type"), "application/json");
  EXPECT_EQ(got[0].body,
            "[{\"message\": \"Starting tracking now\", \"ddsource\": \"cpp\", "
            "\"service\": \"orvane-test\", \"status\": \"info\", \"hostname\": " +
                to_json_text(Json(read_host_name())) +
                ", \"ddtags\": \"env:staging\", \"logger.name\": \"app\"}]");
  EXPECT_FALSE(read_host_name().empty());
  ASSERT_TRUE(app->wait_remote_idle(10s));
  EXPECT_EQ(errors_.str(), "");
}

TEST_F(RemoteLogging, StatusIsTheLowerCaseLevelName) {
  auto com = _make_logger(remote_options("com_handler"));
  com->debug("d");
  com->info("i");
  com->warning("w");
  com->error("e");
  const auto got = posts(4);
  ASSERT_EQ(got.size(), 4u);
  const char* expected[] = {"debug", "info", "warning", "error"};
  for (std::size_t i = 0; i < 4; ++i) {
    const Json r = only_record(got[i]);
    EXPECT_EQ(r["status"], expected[i]);
    EXPECT_EQ(r["logger.name"], "com_handler");
  }
}

TEST_F(RemoteLogging, InfoThresholdKeepsDebugRecordsAtHome) {
  LoggerOptions options = remote_options();
  options.debug = false;
  auto app = _make_logger(options);
  app->debug("not sent");
  app->info("sent");
  ASSERT_TRUE(app->wait_remote_idle(10s));
  const auto got = posts(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(only_record(got[0])["message"], "sent");
}

TEST_F(RemoteLogging, UserIdMemberOnlyForAKnownUser) {
  auto app = _make_logger(remote_options());
  struct Case {
    const char* user_id;
    std::optional<std::string> member;
  };
  const Case cases[] = {{"unknown", std::nullopt},
                        {"Unknown", "Unknown"},
                        {"", std::nullopt},
                        {"acme-legal", "acme-legal"}};
  std::size_t n = 0;
  for (const auto& c : cases) {
    set_user_id(c.user_id);
    app->info("record for %s", c.user_id);
    const auto got = posts(++n);
    ASSERT_EQ(got.size(), n);
    const Json r = only_record(got.back());
    if (c.member) {
      EXPECT_EQ(member_names(r).back(), "usr.id") << c.user_id;
      EXPECT_EQ(r["usr.id"], *c.member);
    } else {
      EXPECT_FALSE(r.contains("usr.id")) << c.user_id;
    }
  }
}

TEST_F(RemoteLogging, ExceptionGoesToErrorMembersMaskedAndNotIntoTheMessage) {
  auto app = _make_logger(remote_options());
  set_user_id("acme");
  try {
    throw logs_test::ReaderFailure("cannot open C:\\Users\\jane\\secret.docx");
  } catch (...) {
    app->exception("Error reading C:\\Users\\jane\\notes.txt and D:\\Users\\bob\\x.pdf");
  }
  const auto got = posts(1);
  ASSERT_EQ(got.size(), 1u);
  const Json r = only_record(got[0]);
  EXPECT_EQ(member_names(r), (std::vector<std::string>{"message", "ddsource", "service", "status",
                                                       "hostname", "ddtags", "logger.name",
                                                       "usr.id", "error.stack", "error.kind"}));
  EXPECT_EQ(r["message"], "Error reading C:\\Users\\***\\notes.txt and D:\\Users\\***\\x.pdf");
  EXPECT_EQ(r["status"], "error");
  EXPECT_EQ(r["error.stack"],
            "orvane::logs_test::ReaderFailure: cannot open C:\\Users\\***\\secret.docx");
  EXPECT_EQ(r["error.kind"], "orvane::logs_test::ReaderFailure");
  EXPECT_EQ(got[0].body.find("jane"), std::string::npos);
}

TEST_F(RemoteLogging, ErrorWithoutExceptionHasNoErrorMembers) {
  auto app = _make_logger(remote_options());
  app->error("plain failure");
  app->exception("called outside a handler");
  const auto got = posts(2);
  ASSERT_EQ(got.size(), 2u);
  for (const auto& g : got) {
    const Json r = only_record(g);
    EXPECT_FALSE(r.contains("error.stack"));
    EXPECT_FALSE(r.contains("error.kind"));
  }
}

TEST_F(RemoteLogging, ConsoleGetsTheTextUnmaskedTheRemoteRecordMasked) {
  std::ostringstream console;
  LoggerOptions options = remote_options();
  options.console = true;
  options.debug = false;
  options.console_stream = &console;
  auto app = _make_logger(options);
  app->info("Opened C:\\Users\\jane\\Documents\\a.docx");
  const auto got = posts(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(only_record(got[0])["message"], "Opened C:\\Users\\***\\Documents\\a.docx");
  EXPECT_EQ(console.str(), "INFO - app - Opened C:\\Users\\jane\\Documents\\a.docx\n");
}

TEST_F(RemoteLogging, CallersNeverWaitForASlowIntakeAndOrderAndStampsAreKept) {
  auto app = _make_logger(remote_options());
  intake_.hold_answers();
  set_user_id("alice");
  app->info("first");
  ASSERT_EQ(posts(1).size(), 1u);  // the listener is now stuck in the first post
  set_user_id("bob");
  std::string text = "second";
  app->info("%s", text);
  text = "changed after logging";
  app->warning("third");
  // Both calls returned while the intake still holds the first answer.
  EXPECT_EQ(intake_.requests().size(), 1u);
  intake_.release_answers();
  const auto got = posts(3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(only_record(got[0])["message"], "first");
  EXPECT_EQ(only_record(got[0])["usr.id"], "alice");
  EXPECT_EQ(only_record(got[1])["message"], "second");
  EXPECT_EQ(only_record(got[1])["usr.id"], "bob");
  EXPECT_EQ(only_record(got[2])["message"], "third");
  EXPECT_EQ(only_record(got[2])["usr.id"], "bob");
}

TEST_F(RemoteLogging, ASlowPostOfOneLoggerNeverHoldsUpTheOther) {
  auto app = _make_logger(remote_options("app"));
  auto com = _make_logger(remote_options("com_handler"));
  intake_.hold_answers();
  app->info("app first");
  ASSERT_EQ(posts(1).size(), 1u);  // app's listener now waits for its answer
  app->info("app second");
  com->info("com first");
  // com_handler's own listener posts while app's is still stuck; app's second record waits.
  const auto during = posts(2);
  ASSERT_EQ(during.size(), 2u);
  EXPECT_EQ(only_record(during[1])["logger.name"], "com_handler");
  EXPECT_EQ(only_record(during[1])["message"], "com first");
  intake_.release_answers();
  const auto got = posts(3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(only_record(got[2])["message"], "app second");
}

TEST_F(RemoteLogging, AnErrorStatusIsNotExaminedAndTheRecordIsGone) {
  intake_.set_fallback({500, "{}"});
  auto app = _make_logger(remote_options());
  app->error("lost");
  ASSERT_EQ(posts(1).size(), 1u);
  ASSERT_TRUE(app->wait_remote_idle(10s));
  EXPECT_EQ(errors_.str(), "");
  EXPECT_EQ(intake_.requests().size(), 1u);  // no retry
  app->info("next");
  const auto got = posts(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(only_record(got[1])["message"], "next");
}

// What ends a process first waits for the records still queued, of every logger, but no longer
// than its limit: an intake that holds its answer does not hold the caller.
TEST_F(RemoteLogging, TheDrainWaitsForEveryLoggerButGivesUpAtItsLimit) {
  auto app = _make_logger(remote_options("app"));
  auto com = _make_logger(remote_options("com_handler"));
  intake_.hold_answers();
  app->info("app first");
  ASSERT_EQ(posts(1).size(), 1u);  // app's listener now waits for its answer
  app->info("app second");
  com->info("com first");
  EXPECT_FALSE(drain_remote_logs(50ms));
  intake_.release_answers();
  EXPECT_TRUE(drain_remote_logs(10s));
  EXPECT_EQ(intake_.requests().size(), 3u)
      << "both loggers' records went out before the drain returned";
}

// A thread that keeps logging while the process ends cannot hold the end: only what was queued
// before the wait is waited for. Here every delivery queues the next record, so the queue is never
// empty.
TEST(RemoteLogDrain, WaitsForWhatWasQueuedBeforeItNotForWhatComesAfter) {
  std::atomic<QueueListener*> self{nullptr};
  std::atomic<int> delivered{0};
  QueueListener listener([&](const LogRecord& record) {
    ++delivered;
    self.load()->enqueue(record);
  });
  self = &listener;
  listener.enqueue(LogRecord{});
  EXPECT_TRUE(listener.wait_delivered(std::chrono::steady_clock::now() + 10s));
  EXPECT_GE(delivered.load(), 1);
}

// How the HTTP client names a refused connection: libcurl's text, or WinHTTP's code
// (ERROR_WINHTTP_CANNOT_CONNECT).
#ifdef _WIN32
constexpr const char* kRefusedConnection = "error 12029";
#else
constexpr const char* kRefusedConnection = "Couldn't connect";
#endif

TEST_F(RemoteLogging, ARefusedConnectionIsReportedOnStandardErrorOnly) {
  test::RefusingPort refusing;
  std::ostringstream console;
  LoggerOptions options = remote_options();
  options.intake_url = refusing.base_url() + test::kLogIntakePath;
  options.console = true;
  options.debug = false;
  options.console_stream = &console;
  auto app = _make_logger(options);
  EXPECT_NO_THROW(app->error("Intake down: %d", 1));
  ASSERT_TRUE(app->wait_remote_idle(10s));
  const std::string report = errors_.str();
  EXPECT_NE(report.find("--- Logging error ---"), std::string::npos) << report;
  EXPECT_NE(report.find(kRefusedConnection), std::string::npos) << report;
  EXPECT_NE(report.find("Intake down: 1"), std::string::npos) << report;
  EXPECT_EQ(console.str(), "ERROR - app - Intake down: 1\n");
  // The listener carries on with the next record.
  app->info("again");
  ASSERT_TRUE(app->wait_remote_idle(10s));
  EXPECT_NE(errors_.str().find("again"), std::string::npos);
}

TEST_F(RemoteLogging, WithoutAnApiKeyNothingIsSent) {
  LoggerOptions options = remote_options();
  options.dd_api_key = "";
  auto app = _make_logger(options);
  EXPECT_FALSE(app->remote_enabled());
  EXPECT_EQ(app->remote_handler(), nullptr);
  app->error("stays here");
  EXPECT_TRUE(app->wait_remote_idle(0ms));
  // Every remote logger of the process has delivered what it had: a record this logger had
  // queued would be at the intake now.
  ASSERT_TRUE(drain_remote_logs(10s));
  EXPECT_EQ(intake_.requests().size(), 0u);
}

// No intake server here, so that no other thread comes or goes while threads are counted.
TEST(RemoteLoggingThreads, OnlyAnApiKeyStartsAListenerThread) {
  LoggerOptions options;
  options.name = "app";
  options.console = false;
  options.intake_url = "http://127.0.0.1:9/api/v2/logs";  // never posted to: nothing is logged
  // A sanitizer may start a thread of its own when the process makes its first thread; one made
  // and joined first lets that happen before the count.
  std::thread([] {}).join();
  const std::size_t before = test::thread_count();
  auto local = _make_logger(options);
  EXPECT_EQ(test::thread_count(), before);
  options.dd_api_key = "k";
  auto remote = _make_logger(options);
  EXPECT_EQ(test::thread_count(), before + 1);
  remote.reset();
  EXPECT_EQ(test::thread_count(), before);
}

// The listener threads are never stopped, and any thread may still log while the process ends:
// what logging and masking use must outlive the end of the process's static objects.
TEST(RemoteLoggingAtExit, ThreadsStillLoggingAndMaskingDoNotBreakTheProcessEnd) {
  if (!test::kForkedChildren) GTEST_SKIP() << test::kNoForkedChildren;
  for (int run = 0; run < 5; ++run) {
    const auto result = test::run_in_child(
        {}, std::filesystem::temp_directory_path(),
        [] {
          LoggerOptions options;
          options.name = "app";
          options.console = false;
          static Logger* const quiet = _make_logger(options).release();  // lives on, as they do
          std::thread([] {
            for (;;) _sanitize("Opened C:\\Users\\jane\\Documents\\a.docx");
          }).detach();
          std::thread([] {
            for (;;) quiet->info("still logging %s", "at exit");
          }).detach();
          std::this_thread::sleep_for(20ms);
          std::exit(0);
        },
        30s);
    ASSERT_FALSE(result.timed_out) << "run " << run << ": the process did not end";
    ASSERT_EQ(result.exit_status, 0) << "run " << run;
  }
}

TEST(RemoteLoggingFromEnvironment, EmptyKeyMeansNoRemoteHandlerAndSiteGivesTheIntake) {
  test::ScopedEnv key("DD_API_KEY", ""), site("DD_SITE", nullptr);
  EXPECT_FALSE(_make_logger("app")->remote_enabled());

  key.set("key-from-env");
  {
    auto app = _make_logger("app");  // nothing is logged: it would go to the real intake
    ASSERT_TRUE(app->remote_enabled());
    EXPECT_EQ(app->remote_handler()->intake_url(),
              "https://http-intake.logs.datadoghq.com/api/v2/logs");
  }
  site.set("datadoghq.eu");
  {
    auto app = _make_logger("app");
    EXPECT_EQ(app->remote_handler()->intake_url(),
              "https://http-intake.logs.datadoghq.eu/api/v2/logs");
  }
}

}  // namespace
}  // namespace orvane
