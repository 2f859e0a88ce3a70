#include "app/com_worker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/com_manager.h"
#include "app/shutdown.h"
#include "platform/child_process.h"
#include "support/recording_logger.h"
#include "support/regex_matcher.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using test::RecordingLogger;
using testing::HasSubstr;
using testing::StartsWith;

class CountingRuntime final : public AutomationRuntime {
 public:
  void initialize_apartment() override { ++entered; }
  void uninitialize_apartment() override { ++left; }
  AutoObject get_active_object(const std::string&) override { throw AutomationError("none"); }
  AutoObject create_object(const std::string&) override { throw AutomationError("none"); }
  std::vector<std::string> running_object_names() override { return {}; }
  AutoObject bind_running_object(const std::string&) override { throw AutomationError("none"); }
  int entered = 0;
  int left = 0;
};

// A reader with one operation of each kind the loop must handle.
class FakeReader final : public ComHandler {
 public:
  explicit FakeReader(std::atomic<int>& calls) : calls_(calls) {}
  std::optional<Json> call(const std::string& action, const Json& args) override {
    ++calls_;
    if (action == "get_content") return Json{{"count", ++count_}, {"args", args}};
    if (action == "empty_list") return Json::array();
    if (action == "nothing") return std::nullopt;
    if (action == "null") return Json();
    if (action == "binary") return Json{{"image", Json::binary({0x89, 0x50})}};
    if (action == "raise") throw std::runtime_error("the document went away");
    if (action == "throw_int") throw 42;
    throw std::invalid_argument("no action " + action);
  }

 private:
  std::atomic<int>& calls_;
  int count_ = 0;  // kept between requests: the reader lives as long as the worker
};

class ComWorkerTest : public testing::Test {
 protected:
  void run_worker() {
    ComWorkerOptions options;
    options.put_timeout = 50ms;
    _com_worker(*input, *output, "org-7", factory(), runtime, log, options);
  }
  HandlerTableFactory factory() {
    return [this](AutomationRuntime&, Logger&) {
      ++tables_built;
      HandlerTable table;
      table[AppName::WORD] = std::make_unique<FakeReader>(calls);
      return table;
    };
  }
  void request(AppName app, const std::string& action, Json args = Json::object()) {
    input->put(encode_request({app, action, std::move(args)}), 1s);
  }
  OutputQDict response() { return decode_response(output->take(1s)); }

  std::shared_ptr<Channel> input = create_channel();
  std::shared_ptr<Channel> output = create_channel();
  RecordingLogger log{"com_handler"};
  CountingRuntime runtime;
  std::atomic<int> calls{0};
  int tables_built = 0;
};

TEST_F(ComWorkerTest, AnswersEachRequestInOrderUntilTheStopMarker) {
  request(AppName::WORD, "get_content", {{"path", "a.docx"}});
  request(AppName::WORD, "get_content");
  request(AppName::WORD, "empty_list");
  request(AppName::WORD, "nothing");
  request(AppName::WORD, "null");
  request(AppName::WORD, "binary");
  request(AppName::WORD, "raise");
  request(AppName::WORD, "throw_int");
  request(AppName::WORD, "bogus");
  request(AppName::CHROME, "get_content");
  input->put("not a record", 1s);
  input->put(SHUTDOWN_MARKER, 1s);
  request(AppName::WORD, "get_content");  // after the marker: never handled

  run_worker();

  struct Expected {
    bool success;
    std::string text;
  };
  const std::vector<Expected> expected = {
      {true, R"({"count": 1, "args": {"path": "a.docx"}})"},
      {true, R"({"count": 2, "args": {}})"},
      {true, "[]"},
      {false, "COM handler returned None result"},
      {false, "COM handler returned None result"},
      {false, "value has no JSON text form"},
      {false, "the document went away"},
      {false, "unknown error"},
      {false, "no action bogus"},
      {false, "No COM handler for chrome.exe"},
  };
  for (const auto& e : expected) {
    const OutputQDict r = response();
    EXPECT_EQ(r.success, e.success);
    EXPECT_EQ(e.success ? r.result : r.error, e.text);
  }
  const OutputQDict garbage = response();
  EXPECT_FALSE(garbage.success);
  EXPECT_THAT(garbage.error, StartsWith("malformed channel record"));
  EXPECT_THROW(output->take(0ms), ChannelEmpty);
  EXPECT_EQ(input->drain(), 1u) << "the request after the marker is left alone";

  EXPECT_EQ(tables_built, 1);
  EXPECT_EQ(calls.load(), 9);
  EXPECT_EQ(runtime.entered, 1);
  EXPECT_EQ(runtime.left, 1);
  EXPECT_EQ(current_user_id(), "org-7");

  const auto info = log.lines_at(LogLevel::info);
  ASSERT_EQ(info.size(), 2u);
  EXPECT_EQ(info[0], "COM worker started (PID=" + std::to_string(current_process_id()) +
                         ", parent PID=" + std::to_string(parent_process_id()) + ")");
  EXPECT_EQ(info[1], "COM worker stopped");
  const auto debug = log.lines_at(LogLevel::debug);
  EXPECT_THAT(debug, testing::Contains("COM request: app=WINWORD.EXE action=get_content"));
  EXPECT_THAT(debug, testing::Contains(
                         test::MatchesStdRegex("COM response: app=WINWORD\\.EXE action=empty_list "
                                               "elapsed=[0-9]+\\.[0-9]{3}s success=True")));
  EXPECT_THAT(debug, testing::Contains("COM request: app=chrome.exe action=get_content"));
  EXPECT_EQ(debug.back(), "Received shutdown signal");
  EXPECT_THAT(log.lines_at(LogLevel::error),
              testing::Contains("Error making COM call: COM handler returned None result"));
  EXPECT_THAT(log.lines_at(LogLevel::error),
              testing::Contains("Error making COM call: No COM handler for chrome.exe"));
}

TEST_F(ComWorkerTest, AFullResponseChannelDropsTheAnswerAndTheLoopGoesOn) {
  // Full for records of every size: the room that 1000-byte records leave is filled with empty
  // ones (a channel that puts whatever fits, as the Windows one does, still has some).
  int filled = 0;
  for (const std::size_t size : {std::size_t{1000}, std::size_t{0}}) {
    try {
      for (; filled < 100'000; ++filled) output->put(std::string(size, 'x'), 0ms);
    } catch (const ChannelFull&) {
    }
  }
  request(AppName::WORD, "get_content");
  request(AppName::WORD, "raise");
  input->put(SHUTDOWN_MARKER, 1s);

  run_worker();

  EXPECT_EQ(calls.load(), 2) << "the loop went on after the dropped answers";
  const auto errors = log.lines_at(LogLevel::error);
  ASSERT_EQ(errors.size(), 4u) << testing::PrintToString(errors);
  EXPECT_THAT(errors[0], StartsWith("Error making COM call: channel full"));
  EXPECT_EQ(errors[1], "Output queue full, dropping error response");
  EXPECT_EQ(errors[2], "Error making COM call: the document went away");
  EXPECT_EQ(errors[3], "Output queue full, dropping error response");
  EXPECT_EQ(log.lines_at(LogLevel::info).back(), "COM worker stopped");
  EXPECT_EQ(output->drain(), static_cast<std::size_t>(filled)) << "nothing was added";
}

TEST_F(ComWorkerTest, ABrokenResponseChannelEndsTheLoop) {
  output->close();
  request(AppName::WORD, "get_content");
  request(AppName::WORD, "get_content");

  run_worker();

  EXPECT_EQ(calls.load(), 1) << "the loop ended at the failed error answer";
  EXPECT_EQ(log.lines_at(LogLevel::error).size(), 1u);
  EXPECT_EQ(log.lines_at(LogLevel::info).back(), "COM worker stopped");
  EXPECT_EQ(runtime.left, 1);
}

TEST_F(ComWorkerTest, AFailingRequestChannelEndsTheLoop) {
  input->close();
  run_worker();
  EXPECT_EQ(calls.load(), 0);
  EXPECT_EQ(log.lines_at(LogLevel::info).back(), "COM worker stopped");
  EXPECT_EQ(runtime.entered, 1);
  EXPECT_EQ(runtime.left, 1);
}

TEST(SerializePayloadTest, WritesTheSystemsJsonText) {
  EXPECT_EQ(_serialize_payload(Json::array()), "[]");
  EXPECT_EQ(_serialize_payload(Json{{"a", 1}, {"b", Json::array({"x", true})}}),
            R"({"a": 1, "b": ["x", true]})");
  EXPECT_EQ(_serialize_payload(Json("caf\xc3\xa9")), "\"caf\\u00e9\"");
}

TEST(RecordWireFormTest, RequestsAndResponsesSurviveTheWire) {
  const InputQDict request{AppName::OUTLOOK, "get_sent_emails", {{"since", "2024-01-01"}}};
  const InputQDict back = decode_request(encode_request(request));
  EXPECT_EQ(back.app, AppName::OUTLOOK);
  EXPECT_EQ(back.action, "get_sent_emails");
  EXPECT_EQ(back.args, request.args);
  EXPECT_EQ(decode_request(R"({"app": "WINWORD.EXE", "action": "get_content"})").args,
            Json::object());
  EXPECT_THROW(decode_request(R"({"app": "nope.exe", "action": "get_content"})"),
               std::runtime_error);
  EXPECT_THROW(decode_request("[1]"), std::runtime_error);

  const OutputQDict ok = decode_response(encode_response(OutputQSuccess("[]")));
  EXPECT_TRUE(ok.success);
  EXPECT_EQ(ok.result, "[]");
  const OutputQDict failed = decode_response(encode_response(OutputQError("bad \xff byte")));
  EXPECT_FALSE(failed.success);
  EXPECT_THAT(failed.error, StartsWith("bad "));
  EXPECT_THROW(decode_response(R"({"success": true})"), std::runtime_error);
  EXPECT_FALSE(is_shutdown_marker(encode_request(request)));
}

// The built program hands over to the worker before anything else when started with the marker.
TEST(ProgramEntryTest, TheProgramRunsAsTheContentWorker) {
  RecordingLogger log{"com_handler"};
  ShutdownManager owner(create_kill_on_close_job, log);
  ComManagerOptions options;
  options.program_path = ORVANE_PROGRAM_PATH;
  options.request_timeout = 20s;
  ComManager broker(log, owner, options);
  const OutputQDict r = broker.send_request(AppName::CHROME, "get_content");
  EXPECT_FALSE(r.success);
  EXPECT_EQ(r.error, "No COM handler for chrome.exe");
  // Word has its reader in the program's table; on this computer no Word runs.
  const OutputQDict word = broker.send_request(AppName::WORD, "get_content");
  EXPECT_FALSE(word.success);
  EXPECT_EQ(word.error, "COM handler returned None result");
  ASSERT_NE(broker.p(), nullptr);
  EXPECT_TRUE(broker.p()->is_alive());
  const auto worker = broker.p();
  broker.shutdown();
  EXPECT_FALSE(worker->is_alive());
  EXPECT_EQ(worker->exit_code(), 0);
}

TEST(ProgramEntryTest, AWorkerStartedWithoutItsChannelsEndsWithStatus2) {
  auto child = start_child_process({ORVANE_PROGRAM_PATH, {WORKER_MARKER}, {}});
  ASSERT_TRUE(child->wait(20s));
  EXPECT_EQ(child->exit_code(), 2);
}

}  // namespace
}  // namespace orvane
