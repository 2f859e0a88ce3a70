// The broker against a real worker process. This test program is its own worker: started with
// the worker marker, main() runs the worker loop with the test readers below instead of the
// tests; started with "--broker-host" it is a main process that owns a broker and its worker.
#include "app/com_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/com_worker.h"
#include "app/shutdown.h"
#include "platform/backends.h"
#include "platform/child_process.h"
#include "support/process_end.h"
#include "support/recording_logger.h"
#include "support/regex_matcher.h"
#include "support/remote_log_intake.h"
#include "support/scripted_http_server.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
using test::RecordingLogger;
using testing::Contains;
using testing::HasSubstr;
using testing::StartsWith;

std::vector<std::string> program_args;

// --- the worker's readers ------------------------------------------------------------------------

class TestReader final : public ComHandler {
 public:
  std::optional<Json> call(const std::string& action, const Json& args) override {
    if (action == "get_content") return Json{{"text", args.value("text", "hello")}};
    if (action == "empty_list") return Json::array();
    if (action == "nothing") return std::nullopt;
    if (action == "raise") throw std::runtime_error("reader failed");
    if (action == "whoami")
      return Json{
          {"pid", current_process_id()}, {"user", current_user_id()}, {"argv", program_args}};
    if (action == "exit") std::_Exit(3);
    if (action == "log_remotely") {
      // The worker's remote logging, as DD_API_KEY turns it on, to the test's loopback intake.
      static ConfiguredLogger& remote =
          test::lasting_remote_logger("com_handler", args.at("intake").get<std::string>());
      for (int i = 1; i <= 5; ++i) remote.info("reading line %d", i);
      return Json::object();
    }
    if (action == "hang" || action == "hang_ignoring_term") {
      if (action == "hang_ignoring_term") std::signal(SIGTERM, SIG_IGN);
      // Tells the test that the reader is running: the file appears once it is.
      if (args.contains("inside_file")) std::ofstream(args["inside_file"].get<std::string>());
      std::this_thread::sleep_for(std::chrono::milliseconds(args.value("ms", 0)));
      return Json{{"tag", args.value("tag", "")}};
    }
    throw std::invalid_argument("TestReader has no action " + action);
  }
};

HandlerTable test_handler_table(AutomationRuntime&, Logger&) {
  HandlerTable table;
  table[AppName::WORD] = std::make_unique<TestReader>();
  return table;
}

// --- the main process of the kill test ----------------------------------------------------------

int run_broker_host(const std::string& report_arg) {
  auto report = open_channel_end(report_arg, ChannelSide::put);
  ComManagerOptions options;
  options.request_timeout = 20s;  // the settings of this process are not configured
  ComManager broker(logger(), shutdown_manager(), options);
  broker.start_worker();
  const auto worker = broker.p();
  report->put(worker ? std::to_string(worker->pid()) : "none", 5s);
  std::this_thread::sleep_for(60s);
  return 0;
}

// --- fixture -------------------------------------------------------------------------------------

std::chrono::milliseconds since(SteadyClock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start);
}

class ComManagerTest : public testing::Test {
 protected:
  ComManagerOptions options(std::chrono::milliseconds request_timeout = 20s) {
    ComManagerOptions o;
    o.request_timeout = request_timeout;
    o.put_timeout = 1s;
    o.stop_timeout = 300ms;
    o.terminate_timeout = 300ms;
    o.kill_timeout = 1s;
    return o;
  }
  static int worker_pid(ComManager& broker) {
    const OutputQDict r = broker.send_request(AppName::WORD, "whoami");
    if (!r.success) return -1;
    return Json::parse(r.result)["pid"].get<int>();
  }

  RecordingLogger log;
  ShutdownManager owner{create_kill_on_close_job, log};
};

// --- tests ---------------------------------------------------------------------------------------

TEST_F(ComManagerTest, ReaderAnswersAndFailuresComeBackWithoutARestart) {
  ComManager broker(log, owner, options());
  struct Case {
    AppName app;
    const char* action;
    bool success;
    std::string text;
  };
  const std::vector<Case> cases = {
      {AppName::WORD, "get_content", true, R"({"text": "hello"})"},
      {AppName::WORD, "empty_list", true, "[]"},
      {AppName::WORD, "nothing", false, "COM handler returned None result"},
      {AppName::WORD, "raise", false, "reader failed"},
      {AppName::WORD, "get_calendar_events", false, "TestReader has no action get_calendar_events"},
      {AppName::CHROME, "get_content", false, "No COM handler for chrome.exe"},
  };
  const int pid = worker_pid(broker);
  ASSERT_GT(pid, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    const OutputQDict r = broker.send_request(c.app, c.action);
    EXPECT_EQ(r.success, c.success);
    EXPECT_EQ(c.success ? r.result : r.error, c.text);
  }
  EXPECT_EQ(worker_pid(broker), pid) << "the same worker answered every request";
  EXPECT_EQ(log.count_starting("COM worker process restarting"), 0u);
  EXPECT_THAT(log.lines_at(LogLevel::debug),
              Contains("Sending COM request: chrome.exe/get_content timeout=20s"));
  EXPECT_THAT(log.lines_at(LogLevel::debug),
              Contains(test::MatchesStdRegex("COM request WINWORD\\.EXE/raise completed in "
                                             "[0-9]+\\.[0-9]{3}s success=False")));
}

// A channel end as a child's argument: the handles it inherits, in decimal. On POSIX the pipe's
// descriptor and its lock file's; on Windows the pipe's, its mutex's and its unread count's.
#ifdef _WIN32
constexpr const char* kChannelEndArgument = "[0-9]+,[0-9]+,[0-9]+";
#else
constexpr const char* kChannelEndArgument = "[0-9]+,[0-9]+";
#endif

TEST_F(ComManagerTest, WorkerGetsUserNameAndItsArguments) {
  auto o = options();
  o.extra_args = {"--extra", "value"};
  ComManager broker(log, owner, o);
  broker.set_user_name("org-42");
  broker.start_worker();
  const OutputQDict r = broker.send_request(AppName::WORD, "whoami");
  ASSERT_TRUE(r.success) << r.error;
  const Json who = Json::parse(r.result);
  EXPECT_EQ(who["user"], "org-42");
  const auto argv = who["argv"].get<std::vector<std::string>>();
  ASSERT_EQ(argv.size(), 7u);
  EXPECT_EQ(argv[1], "--com-worker");
  EXPECT_THAT(argv[2], test::MatchesStdRegex(kChannelEndArgument));
  EXPECT_THAT(argv[3], test::MatchesStdRegex(kChannelEndArgument));
  EXPECT_EQ(argv[4], "org-42");
  EXPECT_EQ(argv[5], "--extra");
  EXPECT_EQ(argv[6], "value");
}

TEST_F(ComManagerTest, StartWorkerLeavesALiveWorkerAloneAndJoinsItToTheJob) {
  ComManager broker(log, owner, options());
  broker.start_worker();
  const auto first = broker.p();
  ASSERT_NE(first, nullptr);
  broker.start_worker();
  EXPECT_EQ(broker.p(), first);
  EXPECT_THAT(log.lines_at(LogLevel::debug),
              Contains("COM worker already alive (pid=" + std::to_string(first->pid()) +
                       "), skipping start"));
  EXPECT_EQ(log.count_starting("Starting COM worker process for user=Unknown"), 1u);
  EXPECT_THAT(log.lines_at(LogLevel::info), Contains("Windows job object created successfully"));
  EXPECT_THAT(
      log.lines_at(LogLevel::info),
      Contains("Process (PID " + std::to_string(first->pid()) + ") assigned to job object"));
}

TEST_F(ComManagerTest, AHungReaderIsReplacedWithANewWorkerOnNewChannels) {
  ComManager broker(log, owner, options());
  broker.start_worker();
  const auto old_worker = broker.p();
  const auto old_input = broker.input_q();
  const auto old_output = broker.output_q();

  const auto start = SteadyClock::now();
  const OutputQDict r =
      broker.send_request(AppName::WORD, "hang", {{"ms", 5000}, {"tag", "old"}}, 200ms);
  const auto took = since(start);
  EXPECT_FALSE(r.success);
  EXPECT_EQ(r.error, OFFICE_UNAVAILABLE_MESSAGE);
  EXPECT_GE(took, 200ms);
  EXPECT_LT(took, 200ms + 300ms + 300ms + 1s + 3s) << "time-out plus the stop limits";

  EXPECT_FALSE(old_worker->is_alive()) << "the old worker is gone when the request returns";
  ASSERT_NE(broker.p(), nullptr);
  EXPECT_NE(broker.p()->pid(), old_worker->pid());
  EXPECT_TRUE(broker.p()->is_alive());
  EXPECT_NE(broker.input_q(), old_input);
  EXPECT_NE(broker.output_q(), old_output);
  EXPECT_THROW(old_input->take(0ms), ChannelError) << "the old channels are closed";

  EXPECT_THAT(log.lines_at(LogLevel::error),
              Contains(test::MatchesStdRegex(
                  "COM request WINWORD\\.EXE/hang failed after 0\\.[0-9]{2}s: .+")));
  EXPECT_THAT(log.lines_at(LogLevel::error), Contains("COM worker process restarting"));
  EXPECT_THAT(log.lines_at(LogLevel::error),
              Contains("Terminating subprocess because error occurred when gracefully shutting "
                       "down COM worker: COM worker did not shut down in time"));
  EXPECT_EQ(log.count_starting("Windows job object created successfully"), 1u)
      << "one job for all workers";
  EXPECT_EQ(log.count_starting("Process (PID "), 2u);

  const OutputQDict next = broker.send_request(AppName::WORD, "get_content");
  EXPECT_TRUE(next.success);
  EXPECT_EQ(next.result, R"({"text": "hello"})");
}

// The old worker finishes its reader after the time-out and answers, then takes the stop marker.
TEST_F(ComManagerTest, ALateAnswerOfTheOldWorkerIsNeverReturnedToALaterRequest) {
  auto o = options();
  o.stop_timeout = 5s;
  ComManager broker(log, owner, o);
  const OutputQDict r =
      broker.send_request(AppName::WORD, "hang", {{"ms", 400}, {"tag", "old"}}, 100ms);
  EXPECT_EQ(r.error, OFFICE_UNAVAILABLE_MESSAGE);
  EXPECT_EQ(log.count_starting("Terminating subprocess"), 0u)
      << "the old worker stopped gracefully";

  for (const char* text : {"first", "second"}) {
    const OutputQDict next = broker.send_request(AppName::WORD, "get_content", {{"text", text}});
    ASSERT_TRUE(next.success) << next.error;
    EXPECT_EQ(next.result, std::string(R"({"text": ")") + text + R"("})");
  }
}

TEST_F(ComManagerTest, ATerminateThatIsIgnoredEndsInAKill) {
#ifdef _WIN32
  GTEST_SKIP() << "terminate() is TerminateProcess here, which no process can ignore";
#endif
  ComManager broker(log, owner, options(20s));
  broker.start_worker();
  const auto stubborn = broker.p();
  test::TempDir dir("orvane-com-manager");
  const std::string inside = (dir.path() / "inside").string();
  auto exchange = std::async(std::launch::async, [&] {
    return broker.send_request(AppName::WORD, "hang_ignoring_term",
                               {{"ms", 10000}, {"inside_file", inside}});
  });
  // The reader ignores SIGTERM before it makes the file: the stop meets a worker that ignores it,
  // however slowly the worker came up.
  ASSERT_TRUE(test::wait_until([&] { return std::filesystem::exists(inside); }))
      << "the worker never entered the reader";
  broker.shutdown();
  EXPECT_FALSE(stubborn->is_alive());
  EXPECT_THAT(log.lines_at(LogLevel::error),
              Contains("Killing subprocess because error occurred when terminating COM worker: COM "
                       "worker did not terminate in time"));
  EXPECT_EQ(exchange.get().error, OFFICE_UNAVAILABLE_MESSAGE);
  EXPECT_TRUE(broker.send_request(AppName::WORD, "get_content").success);
}

// A worker that ends while a request waits answers nothing: the request ends as soon as that is
// seen, with the answer a time-out gives, and the next request is served by a fresh worker.
TEST_F(ComManagerTest, AWorkerThatDiesDuringARequestIsReplacedAtOnce) {
  struct Case {
    const char* name;
    const char* action;
    bool killed_from_outside;
  };
  for (const Case& c : {Case{"the reader exits", "exit", false},
                        Case{"killed from outside mid-request", "hang", true}}) {
    SCOPED_TRACE(c.name);
    RecordingLogger case_log;
    ComManager broker(case_log, owner, options(30s));
    broker.start_worker();
    const auto dead = broker.p();
    ASSERT_NE(dead, nullptr);
    test::TempDir dir("orvane-com-manager");
    const std::string inside = (dir.path() / "inside").string();
    const auto start = SteadyClock::now();
    auto exchange = std::async(std::launch::async, [&] {
      return broker.send_request(AppName::WORD, c.action,
                                 {{"ms", 60'000}, {"inside_file", inside}});
    });
    if (c.killed_from_outside) {
      ASSERT_TRUE(test::wait_until([&] { return std::filesystem::exists(inside); }))
          << "the worker never entered the reader";
      dead->kill();  // behind the broker's back, as kill -9 would
    }
    const OutputQDict r = exchange.get();
    EXPECT_EQ(r.error, OFFICE_UNAVAILABLE_MESSAGE);
    EXPECT_LT(since(start), 30s) << "the death was noticed only at the time-out";
    EXPECT_FALSE(dead->is_alive());
    EXPECT_THAT(case_log.lines_at(LogLevel::error), Contains("COM worker process restarting"));
    EXPECT_EQ(case_log.count_starting("Terminating subprocess"), 0u) << "nothing was left to stop";
    ASSERT_NE(broker.p(), nullptr);
    EXPECT_NE(broker.p()->pid(), dead->pid());
    EXPECT_TRUE(broker.p()->is_alive());
    EXPECT_TRUE(broker.send_request(AppName::WORD, "get_content").success);
  }
}

// The worker's last lines reach the log service too: a worker asked to stop ends once what its
// remote-log queue holds has gone out. The intake takes a while over each answer, so a worker that
// ended at once would be gone after the first post.
TEST_F(ComManagerTest, AStoppedWorkerEndsOnceItsLastLogLinesHaveGoneOut) {
  test::ScriptedHttpServer intake;
  intake.set_fallback({.status = 202, .body = "{}", .delay = 50ms});
  auto o = options();
  o.stop_timeout = WORKER_STOP_TIMEOUT;  // the system's: the worker's end fits well inside it
  ComManager broker(log, owner, o);
  const OutputQDict r = broker.send_request(AppName::WORD, "log_remotely",
                                            {{"intake", intake.base_url() + test::kLogIntakePath}});
  ASSERT_TRUE(r.success) << r.error;
  const auto worker = broker.p();
  broker.shutdown();
  EXPECT_FALSE(worker->is_alive());
  EXPECT_EQ(worker->exit_code(), 0) << "it ended by itself, not by a terminate";
  EXPECT_EQ(test::posted_log_messages(intake),
            (std::vector<std::string>{"reading line 1", "reading line 2", "reading line 3",
                                      "reading line 4", "reading line 5"}));
}

TEST_F(ComManagerTest, SendRequestAfterShutdownStartsAWorkerOnTheSameChannels) {
  // The graceful end is what this case looks at: a loaded machine (Wine most of all) may take
  // longer than the short limit of the other cases to start and stop a process.
  auto o = options();
  o.stop_timeout = 10s;
  ComManager broker(log, owner, o);
  broker.start_worker();
  const auto first = broker.p();
  const auto input = broker.input_q();

  broker.shutdown();
  EXPECT_EQ(broker.p(), nullptr);
  EXPECT_FALSE(first->is_alive());
  EXPECT_EQ(first->exit_code(), 0) << "the worker took the stop marker and ended by itself";
  EXPECT_THAT(log.lines_at(LogLevel::info), Contains("COM manager shut down"));

  const OutputQDict r = broker.send_request(AppName::WORD, "get_content");
  EXPECT_TRUE(r.success) << r.error;
  EXPECT_THAT(log.lines_at(LogLevel::debug),
              Contains("COM worker not running, starting before request WINWORD.EXE/get_content"));
  ASSERT_NE(broker.p(), nullptr);
  EXPECT_NE(broker.p()->pid(), first->pid());
  EXPECT_EQ(broker.input_q(), input);
  broker.shutdown();
  broker.shutdown();  // no worker: nothing to stop
}

// The activity manager shuts the broker down while an exchange may still wait; the worker is then
// busy in its reader past the graceful limit.
TEST_F(ComManagerTest, ShutdownWhileTheReaderIsBusyTerminatesTheWorker) {
  ComManager broker(log, owner, options(20s));
  broker.start_worker();
  const auto busy = broker.p();
  test::TempDir dir("orvane-com-manager");
  const std::string inside = (dir.path() / "inside").string();
  const auto exchange_start = SteadyClock::now();
  auto exchange = std::async(std::launch::async, [&] {
    return broker.send_request(AppName::WORD, "hang", {{"ms", 5000}, {"inside_file", inside}});
  });
  ASSERT_TRUE(test::wait_until([&] { return std::filesystem::exists(inside); }))
      << "the worker never entered the reader";

  const auto start = SteadyClock::now();
  broker.shutdown();
  EXPECT_LT(since(start), 300ms + 300ms + 1s + 2s);
  EXPECT_FALSE(busy->is_alive());
  EXPECT_THAT(log.lines_at(LogLevel::error),
              Contains("Terminating subprocess because error occurred when gracefully shutting "
                       "down COM worker: COM worker did not shut down in time"));

  // The waiting exchange sees its worker gone and ends then, not at its time-out; its restart
  // puts a fresh worker on fresh channels.
  const OutputQDict r = exchange.get();
  EXPECT_EQ(r.error, OFFICE_UNAVAILABLE_MESSAGE);
  EXPECT_LT(since(exchange_start), 20s);
  EXPECT_THAT(log.lines_at(LogLevel::error), Contains("COM worker process restarting"));

  // The stop marker the busy worker never took must not end the next worker.
  broker.start_worker();
  const auto next = broker.p();
  ASSERT_NE(next, nullptr);
  EXPECT_FALSE(next->wait(400ms)) << "the new worker ended at once";
  EXPECT_TRUE(broker.send_request(AppName::WORD, "get_content").success);
}

TEST_F(ComManagerTest, AWorkerThatCannotStartLeavesTheRequestToTimeOut) {
  auto o = options(150ms);
  o.program_path = "/nonexistent/orvane-worker";
  ComManager broker(log, owner, o);
  const auto start = SteadyClock::now();
  const OutputQDict r = broker.send_request(AppName::WORD, "get_content");
  EXPECT_EQ(r.error, OFFICE_UNAVAILABLE_MESSAGE);
  EXPECT_GE(since(start), 150ms) << "the request waited for its time-out";
  EXPECT_EQ(broker.p(), nullptr);
  const auto errors = log.lines_at(LogLevel::error);
  EXPECT_EQ(log.count_starting(
                "Failed to start COM worker process: cannot start /nonexistent/orvane-worker"),
            2u)
      << "once before the request, once in the restart";
  EXPECT_THAT(errors, Contains(StartsWith("COM request WINWORD.EXE/get_content failed after")));
}

TEST_F(ComManagerTest, KillingTheMainProcessEndsTheWorker) {
  // Orphans come to this process, so the worker's end can be seen and reaped here.
  ASSERT_TRUE(test::adopt_orphans());
  auto report = create_channel();
  const ChannelEnd end = report->end_for_child(ChannelSide::put);
  auto host =
      start_child_process({this_program_path(), {"--broker-host", end.argument}, end.handles});
  const std::string reported = report->take(20s);
  ASSERT_NE(reported, "none");
  const int worker = std::stoi(reported);
  ASSERT_TRUE(test::process_runs(worker));

  host->kill();
  ASSERT_TRUE(host->wait(5s));
  const test::ProcessEnd ended = test::wait_for_process_end(worker, 10s);
  ASSERT_TRUE(ended.ended) << "the worker outlived its main process";
#ifndef _WIN32
  EXPECT_TRUE(ended.killed) << "ended by the parent-death signal, SIGKILL";
#endif
}

TEST(ShutdownManagerTest, TheJobIsCreatedOnceAndFailuresAreWarnings) {
  RecordingLogger log;
  int made = 0;
  ShutdownManager owner(
      [&]() -> std::shared_ptr<ProcessJob> {
        if (++made == 1) throw std::runtime_error("no jobs today");
        return create_kill_on_close_job();
      },
      log);
  EXPECT_EQ(owner.job_for_new_process(), nullptr);
  EXPECT_EQ(owner.job_handle(), nullptr);
  EXPECT_THAT(log.lines_at(LogLevel::warning),
              Contains("Failed to create job object: no jobs today"));

  const auto job = owner.job_for_new_process();
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(owner.job_handle(), job);
  EXPECT_EQ(owner.job_for_new_process(), job) << "one job for every later worker";
  EXPECT_EQ(made, 2);
}

}  // namespace
}  // namespace orvane

int main(int argc, char** argv) {
  orvane::program_args.assign(argv, argv + argc);
  orvane::platform::install_process_backends(orvane::platform::make_backends);
  orvane::run_worker_if_requested(argc, argv, orvane::test_handler_table);
  if (argc == 3 && std::string_view(argv[1]) == "--broker-host")
    return orvane::run_broker_host(argv[2]);
  testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
