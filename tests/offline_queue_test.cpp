#include "offline_queue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <regex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/queue_flush.h"
#include "auth_request.h"
#include "build_config.h"
#include "support/fake_clock.h"
#include "support/platform_fixture.h"
#include "support/recording_logger.h"
#include "support/run_in_child.h"
#include "support/scoped_env.h"
#include "support/scripted_http_server.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FakeClock;
using test::RecordingLogger;
using test::ScopedEnv;
using test::ScriptedAnswer;
using test::ScriptedHttpServer;
using test::TempDir;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr const char* kEndpoint = "/activity-service/activity-events";

Json event(const std::string& id) {
  return Json{{"event_id", id}, {"entry_id", "doc-" + id}, {"duration", 60}};
}

class OfflineQueueTest : public ::testing::Test {
 protected:
  // Puts `text` in the queue file as another program (or a crash) might have left it.
  void write_queue_file(const std::string& text) const {
    dir.write(fs::path("Orvane") / "offline_queue.json", text);
  }
  // Every name in the queue's folder, sorted.
  std::vector<std::string> folder() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.queue_path().parent_path()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Makes the next write of the queue file fail: a file where its folder should be.
  void block_writes() const {
    fs::remove_all(dir.queue_path().parent_path());
    dir.write("Orvane", "not a folder");
  }
  // Stores n records e0 .. e{n-1}.
  void seed(int n) {
    for (int i = 0; i < n; ++i) queue.enqueue(kEndpoint, "POST", event("e" + std::to_string(i)));
  }

  test::AppDataFolder dir;
  FakeClock clock{FakeClock::kDefaultStart + 123456us};
  RecordingLogger log;
  OfflineQueue queue{dir.queue_path(), clock, log};
};

TEST_F(OfflineQueueTest, CreatesItsFolderButNoFile) {
  EXPECT_TRUE(fs::is_directory(dir.queue_path().parent_path()));
  EXPECT_FALSE(fs::exists(dir.queue_path()));
}

TEST_F(OfflineQueueTest, FileHoldsOneLineOfRecordsWithEscapedText) {
  Json body = Json::object();
  body["event_id"] = "3f2a";
  body["event_source_context"] = "Zoë’s brief ✓.docx";
  body["second_duration"] = 1200;
  body["raw_payload"] = {{"duration", {{"N", "0.4"}}}};
  queue.enqueue(kEndpoint, "POST", body);

  EXPECT_EQ(dir.queue_text(),
            R"([{"id": "3f2a", "endpoint": "/activity-service/activity-events", "method": "POST", )"
            R"("body": {"event_id": "3f2a", "event_source_context": )"
            R"("Zo\u00eb\u2019s brief \u2713.docx", "second_duration": 1200, )"
            R"("raw_payload": {"duration": {"N": "0.4"}}}, )"
            R"("queued_at": "2026-03-02T09:15:00.123456+00:00"}])");
  EXPECT_THAT(folder(), ElementsAre("offline_queue.json"));
  EXPECT_THAT(log.lines(),
              Contains("DEBUG Offline queue: enqueue POST /activity-service/activity-events "
                       "(depth=0)"));

  // A body without event_id gets a fresh UUID; a later record follows the first.
  clock.set(FakeClock::kDefaultStart + 1s);
  queue.enqueue("activity-service/activity-events", "post", Json{{"entry_id", "x"}});
  const Json stored = dir.queue_records();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0]["id"], "3f2a");
  EXPECT_TRUE(std::regex_match(stored[1]["id"].get<std::string>(),
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                          "[0-9a-f]{12}")));
  EXPECT_EQ(stored[1]["endpoint"], "activity-service/activity-events");
  EXPECT_EQ(stored[1]["method"], "post");
  EXPECT_EQ(stored[1]["queued_at"], "2026-03-02T09:15:01+00:00");
  EXPECT_THAT(log.lines(),
              Contains("DEBUG Offline queue: enqueue post activity-service/activity-events "
                       "(depth=1)"));
}

TEST(QueuedAtText, MicrosecondsAndOffset) {
  const SysTime base = FakeClock::kDefaultStart;
  EXPECT_EQ(OfflineQueue::queued_at_text(base), "2026-03-02T09:15:00+00:00");
  EXPECT_EQ(OfflineQueue::queued_at_text(base + 1us), "2026-03-02T09:15:00.000001+00:00");
  EXPECT_EQ(OfflineQueue::queued_at_text(base + 500ms), "2026-03-02T09:15:00.500000+00:00");
  // Below a microsecond is cut off, not rounded up into the next second.
  EXPECT_EQ(OfflineQueue::queued_at_text(base + 999999999ns), "2026-03-02T09:15:00.999999+00:00");
}

TEST_F(OfflineQueueTest, CapOf500) {
  Json full = Json::array();
  for (int i = 0; i < 499; ++i) {
    full.push_back({{"id", "e" + std::to_string(i)},
                    {"endpoint", kEndpoint},
                    {"method", "POST"},
                    {"body", event("e" + std::to_string(i))},
                    {"queued_at", "2026-03-02T09:15:00+00:00"}});
  }
  queue._save(full);
  queue.enqueue(kEndpoint, "POST", event("last"));
  ASSERT_EQ(dir.queue_records().size(), 500u);
  EXPECT_EQ(dir.queue_records()[499]["id"], "last");

  const std::string before = dir.queue_text();
  queue.enqueue(kEndpoint, "POST", event("dropped"));
  EXPECT_EQ(dir.queue_text(), before);
  EXPECT_THAT(log.lines(), Contains("WARNING Offline queue full (500 entries) — dropping entry"));
  EXPECT_THAT(log.lines(),
              Contains("DEBUG Offline queue: enqueue POST /activity-service/activity-events "
                       "(depth=500)"));
}

// Nesting deeper than the parser's limit; the value type would copy it recursively.
std::string deeply_nested_queue_file(int levels) {
  return R"([{"id": "deep", "endpoint": "/x", "method": "POST", "body": {"a": )" +
         std::string(levels, '[') + std::string(levels, ']') + R"(, "b": 1}, "queued_at": "x"}])";
}

TEST_F(OfflineQueueTest, CorruptFilesAreMovedAsideIntactAndANewFileIsStarted) {
  const std::vector<std::string> damaged = {
      "",
      "not json",
      R"([{"id": "a", "endpoint": "/x")",  // cut off
      R"({"id": "a"})",                    // an object, not an array
      R"([1, 2])",                         // not objects
      R"([{"id": "a"}, "b"])",             // one element not an object
      "[{\"id\": \"\xff\xfe\"}]",          // not UTF-8
      deeply_nested_queue_file(50000),
  };
  const fs::path kept = dir.queue_path().string() + ".corrupt-20260302T091500Z";
  for (const auto& text : damaged) {
    SCOPED_TRACE(text);
    write_queue_file(text);
    const auto warnings = [&] {
      const auto lines = log.lines();
      return std::count(lines.begin(), lines.end(),
                        "WARNING Offline queue file corrupted — starting fresh");
    };
    const auto before = warnings();
    const auto loaded = queue._load();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_THAT(*loaded, IsEmpty());
    EXPECT_EQ(warnings(), before + 1);
    // Kept for recovery by hand, byte for byte, under the stamp of the moment it was found.
    EXPECT_EQ(test::read_file(kept), text);
    EXPECT_FALSE(fs::exists(dir.queue_path()));
    EXPECT_THAT(log.lines(), Contains(HasSubstr("ERROR Offline queue: damaged file (")));
    EXPECT_THAT(log.lines(), Contains(HasSubstr(") kept as " + kept.string())));

    queue.enqueue(kEndpoint, "POST", event("fresh"));
    ASSERT_EQ(dir.queue_records().size(), 1u);
    EXPECT_EQ(dir.queue_records()[0]["id"], "fresh");
    fs::remove(kept);
  }
  EXPECT_THAT(log.lines(),
              Contains(HasSubstr("offline queue file is nested deeper than 256 levels")));
}

TEST_F(OfflineQueueTest, ASecondDamagedFileInTheSameSecondGetsItsOwnName) {
  for (const char* text : {"first", "second"}) {
    write_queue_file(text);
    queue.flush([](const std::string&, const std::string&, const Json&) {});
  }
  const std::string base = dir.queue_path().string() + ".corrupt-20260302T091500Z";
  EXPECT_EQ(test::read_file(base), "first");
  EXPECT_EQ(test::read_file(base + "-2"), "second");
}

// The tests run as root, whom chmod 000 does not stop: a folder in the file's place is what makes
// the read fail here.
TEST_F(OfflineQueueTest, AnUnreadableFileIsNeverReplacedAndNothingIsLost) {
  seed(2);
  const std::string stored = dir.queue_text();
  const fs::path away = dir.path() / "away.json";
  fs::rename(dir.queue_path(), away);
  fs::create_directories(dir.queue_path() / "inside");  // unreadable as a file

  EXPECT_FALSE(queue._load().has_value());
  queue.enqueue(kEndpoint, "POST", event("w0"));
  queue.enqueue(kEndpoint, "POST", event("w1"));
  int sends = 0;
  queue.flush([&](const std::string&, const std::string&, const Json&) { ++sends; });
  EXPECT_EQ(sends, 0);
  EXPECT_EQ(queue._waiting(), 2u);
  EXPECT_TRUE(fs::is_directory(dir.queue_path() / "inside"));
  EXPECT_THAT(log.lines(), Contains(HasSubstr("WARNING Offline queue file cannot be read")));
  EXPECT_THAT(log.lines(), Not(Contains(HasSubstr("corrupted"))));

  // Readable again: the file's records, then the waiting ones, in order.
  fs::remove_all(dir.queue_path());
  fs::rename(away, dir.queue_path());
  EXPECT_EQ(dir.queue_text(), stored);
  queue.enqueue(kEndpoint, "POST", event("w2"));
  std::vector<std::string> ids;
  for (const auto& r : dir.queue_records()) ids.push_back(r["id"]);
  EXPECT_THAT(ids, ElementsAre("e0", "e1", "w0", "w1", "w2"));
  EXPECT_EQ(queue._waiting(), 0u);

  // A flush also writes the waiting records once it can read the file.
  fs::rename(dir.queue_path(), away);
  fs::create_directories(dir.queue_path());
  queue.enqueue(kEndpoint, "POST", event("w3"));
  fs::remove_all(dir.queue_path());
  fs::rename(away, dir.queue_path());
  std::vector<std::string> sent;
  queue.flush([&](const std::string&, const std::string&, const Json& body) {
    sent.push_back(body["event_id"]);
    throw RequestError("Unable to connect", std::nullopt, false, true);
  });
  EXPECT_THAT(sent, ElementsAre("e0"));
  ids.clear();
  for (const auto& r : dir.queue_records()) ids.push_back(r["id"]);
  EXPECT_THAT(ids, ElementsAre("e0", "e1", "w0", "w1", "w2", "w3"));
}

TEST_F(OfflineQueueTest, FlushOfMissingOrEmptyQueueWritesNothing) {
  int sends = 0;
  const QueueSendFn send = [&](const std::string&, const std::string&, const Json&) { ++sends; };
  queue.flush(send);
  EXPECT_FALSE(fs::exists(dir.queue_path()));
  EXPECT_THAT(log.lines(), Contains("DEBUG Offline queue: flush — nothing queued"));

  // An empty queue in a form the queue never writes itself: a rewrite would show in the text.
  write_queue_file("[ \n ]");
  queue.flush(send);
  EXPECT_EQ(sends, 0);
  EXPECT_EQ(dir.queue_text(), "[ \n ]") << "an empty queue is not rewritten";
  EXPECT_THAT(folder(), ElementsAre("offline_queue.json"));
}

TEST_F(OfflineQueueTest, FlushSendsMethodEndpointBodyAndLeavesAnEmptyArray) {
  queue.enqueue(kEndpoint, "POST", event("a"));
  queue.enqueue("/other", "PUT", event("b"));
  struct Call {
    std::string method, endpoint;
    Json body;
  };
  std::vector<Call> calls;
  queue.flush([&](const std::string& method, const std::string& endpoint, const Json& body) {
    calls.push_back({method, endpoint, body});
  });
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].method, "POST");
  EXPECT_EQ(calls[0].endpoint, kEndpoint);
  EXPECT_EQ(calls[0].body, event("a"));
  EXPECT_EQ(calls[1].method, "PUT");
  EXPECT_EQ(calls[1].endpoint, "/other");
  EXPECT_EQ(dir.queue_text(), "[]");
  EXPECT_THAT(log.lines(), Contains("DEBUG Offline queue: flushing 2 entries"));
  EXPECT_THAT(log.lines(), Contains("INFO Synced queued entry a"));
  EXPECT_THAT(log.lines(), Contains("INFO Synced queued entry b"));
}

TEST_F(OfflineQueueTest, NetworkFailureOnTheThirdOfFiveKeepsThreeToFiveInOrder) {
  seed(5);
  const Json stored = dir.queue_records();
  std::vector<std::string> tried;
  queue.flush([&](const std::string&, const std::string&, const Json& body) {
    const std::string id = body["event_id"];
    tried.push_back(id);
    if (id == "e1") throw RequestError("Request failed with status 400: bad", 400);
    if (id == "e2") throw RequestError("Unable to connect", std::nullopt, false, true);
  });
  EXPECT_THAT(tried, ElementsAre("e0", "e1", "e2"));
  const Json kept = dir.queue_records();
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0], stored[2]);
  EXPECT_EQ(kept[1], stored[3]);
  EXPECT_EQ(kept[2], stored[4]);
  EXPECT_THAT(log.lines(), Contains("INFO Synced queued entry e0"));
  EXPECT_THAT(log.lines(), Contains("ERROR Dropping queued entry e1 (non-retryable: Request failed "
                                    "with status 400: bad)"));
}

struct FailureCase {
  std::string name;
  RequestError error;
  enum { DROPPED, KEPT, KEPT_WITH_THE_REST } outcome;
};

TEST_F(OfflineQueueTest, WhichReSendFailuresKeepTheRecord) {
  const std::vector<FailureCase> cases = {
      {"network", RequestError("Unable to connect", std::nullopt, false, true),
       FailureCase::KEPT_WITH_THE_REST},
      {"503", RequestError("Request failed with status 503: busy", 503), FailureCase::KEPT},
      {"500 naming authentication", RequestError("Request failed with status 500: x", 500, true),
       FailureCase::KEPT},
      {"429", RequestError("Request failed with status 429: slow down", 429), FailureCase::KEPT},
      {"400", RequestError("Request failed with status 400: bad", 400), FailureCase::DROPPED},
      {"404", RequestError("Request failed with status 404: gone", 404), FailureCase::DROPPED},
      {"401", RequestError("Request failed with status 401: no", 401, true), FailureCase::DROPPED},
      {"signed out", RequestError("Your session has expired.", std::nullopt, true),
       FailureCase::DROPPED},
      {"data error", RequestError("Request processing error: x"), FailureCase::DROPPED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir.queue_path());
    seed(3);
    const Json stored = dir.queue_records();
    std::vector<std::string> tried;
    queue.flush([&](const std::string&, const std::string&, const Json& body) {
      tried.push_back(body["event_id"]);
      if (body["event_id"] == "e1") throw c.error;
    });
    if (c.outcome == FailureCase::KEPT_WITH_THE_REST) {
      EXPECT_THAT(tried, ElementsAre("e0", "e1"));
      EXPECT_EQ(dir.queue_records(), (Json::array({stored[1], stored[2]})));
    } else if (c.outcome == FailureCase::KEPT) {
      // The refused record holds back nothing after it.
      EXPECT_THAT(tried, ElementsAre("e0", "e1", "e2"));
      EXPECT_EQ(dir.queue_records(), (Json::array({stored[1]})));
    } else {
      EXPECT_THAT(tried, ElementsAre("e0", "e1", "e2"));
      EXPECT_EQ(dir.queue_text(), "[]");
      EXPECT_THAT(log.lines(), Contains("ERROR Dropping queued entry e1 (non-retryable: " +
                                        std::string(c.error.what()) + ")"));
    }
  }
}

TEST_F(OfflineQueueTest, ARefusedRecordHoldsBackNoneAfterIt) {
  seed(5);
  const Json stored = dir.queue_records();
  std::vector<std::string> tried;
  queue.flush([&](const std::string&, const std::string&, const Json& body) {
    tried.push_back(body["event_id"]);
    if (body["event_id"] == "e0") throw RequestError("Request failed with status 500: x", 500);
  });
  EXPECT_THAT(tried, ElementsAre("e0", "e1", "e2", "e3", "e4"));
  EXPECT_EQ(dir.queue_records(), Json::array({stored[0]}));
}

TEST_F(OfflineQueueTest, SeveralRefusalsInARowEndTheFlushAndKeepEveryRecordInOrder) {
  seed(7);
  const Json stored = dir.queue_records();
  std::vector<std::string> tried;
  // e0 refused, e1 delivered, then e2, e3 and e4 refused in a row: e5 and e6 are not tried.
  queue.flush([&](const std::string&, const std::string&, const Json& body) {
    const std::string id = body["event_id"];
    tried.push_back(id);
    if (id != "e1") throw RequestError("Request failed with status 503: busy", 503);
  });
  EXPECT_THAT(tried, ElementsAre("e0", "e1", "e2", "e3", "e4"));
  EXPECT_EQ(FLUSH_FAILURES_IN_A_ROW, 3);
  // The refused ones go behind the untried ones, each as it was stored.
  EXPECT_EQ(dir.queue_records(),
            (Json::array({stored[5], stored[6], stored[0], stored[2], stored[3], stored[4]})));
}

// The service refuses f-0 .. f-2 for good and takes f-3 .. f-5: the refusals end the first flush,
// and the next delivers the others instead of stopping at the same three again.
TEST_F(OfflineQueueTest, RefusedRecordsGoBehindTheUntriedOnes) {
  for (int i = 0; i < 6; ++i) {
    clock.advance(1s);
    queue.enqueue(kEndpoint, "POST", event("f-" + std::to_string(i)));
  }
  const Json stored = dir.queue_records();
  std::vector<std::string> delivered;
  const QueueSendFn send = [&](const std::string&, const std::string&, const Json& body) {
    const std::string id = body["event_id"];
    if (id < "f-3") throw RequestError("Request failed with status 500: x", 500);
    delivered.push_back(id);
  };
  queue.flush(send);
  EXPECT_THAT(delivered, IsEmpty());
  queue.flush(send);
  EXPECT_THAT(delivered, ElementsAre("f-3", "f-4", "f-5"));
  // Kept with their queued_at, so the age limit still counts from their first queuing.
  EXPECT_EQ(dir.queue_records(), (Json::array({stored[0], stored[1], stored[2]})));
}

TEST_F(OfflineQueueTest, ARecordStillRefusedAfterSevenDaysIsDropped) {
  seed(1);  // queued at the clock's start
  clock.set(FakeClock::kDefaultStart + 1s);
  queue.enqueue(kEndpoint, "POST", event("young"));
  const QueueSendFn refuse = [](const std::string&, const std::string&, const Json&) {
    throw RequestError("Request failed with status 429: slow down", 429);
  };
  // Seven days to the second after the first record: both still kept.
  clock.set(FakeClock::kDefaultStart + 123456us + QUEUED_RECORD_MAX_AGE);
  queue.flush(refuse);
  EXPECT_EQ(dir.queue_records().size(), 2u);
  clock.set(FakeClock::kDefaultStart + QUEUED_RECORD_MAX_AGE + 1s);
  queue.flush(refuse);
  ASSERT_EQ(dir.queue_records().size(), 1u);
  EXPECT_EQ(dir.queue_records()[0]["id"], "young");
  EXPECT_THAT(log.lines(), Contains("ERROR Dropping queued entry e0 (still refused after 7 days: "
                                    "Request failed with status 429: slow down)"));
}

TEST_F(OfflineQueueTest, RecordsThatCannotBeSentAreDroppedAsUnexpected) {
  write_queue_file(R"([{"id": "no-method", "endpoint": "/x", "body": {}}, )"
                   R"({"endpoint": "/x", "method": "POST", "body": {}}, )"
                   R"({"id": 7, "endpoint": "/x", "method": 5, "body": {}}, )"
                   R"({"id": "good", "endpoint": "/x", "method": "POST", "body": {}}])");
  std::vector<std::string> sent;
  queue.flush([&](const std::string& method, const std::string&, const Json&) {
    sent.push_back(method);
    if (sent.size() == 1) throw std::runtime_error("boom");
  });
  EXPECT_EQ(dir.queue_text(), "[]");
  std::vector<std::string> unexpected;
  for (const auto& line : log.lines()) {
    if (line.find("(unexpected error: ") != std::string::npos) unexpected.push_back(line);
  }
  ASSERT_EQ(unexpected.size(), 3u);
  EXPECT_THAT(unexpected[0], HasSubstr("ERROR Dropping queued entry no-method (unexpected error:"));
  EXPECT_THAT(unexpected[1], HasSubstr("ERROR Dropping queued entry null (unexpected error:"));
  EXPECT_THAT(unexpected[2], HasSubstr("ERROR Dropping queued entry 7 (unexpected error:"));
  // The record without an id was sent; its send failed with something other than RequestError.
  EXPECT_THAT(log.lines(), Contains("INFO Synced queued entry good"));
  EXPECT_THAT(sent, ElementsAre("POST", "POST"));
}

TEST_F(OfflineQueueTest, AFailedWriteReachesTheCaller) {
  block_writes();
  EXPECT_THROW(queue.enqueue(kEndpoint, "POST", event("x")), std::system_error);

  // The lock was released: the queue works again once the obstacle is gone.
  fs::remove(dir.path() / "Orvane");
  fs::create_directories(dir.path() / "Orvane");
  queue.enqueue(kEndpoint, "POST", event("y"));
  EXPECT_EQ(dir.queue_records().size(), 1u);
  EXPECT_THAT(folder(), ElementsAre("offline_queue.json"));
}

TEST_F(OfflineQueueTest, ALinkPlantedAtTheOldTemporaryNameIsNotFollowed) {
  const fs::path target = dir.write("target.txt", "precious");
  std::error_code ec;
  fs::create_symlink(target, dir.queue_path().parent_path() / "offline_queue.tmp", ec);
  if (ec) GTEST_SKIP() << "symbolic links cannot be made here: " << ec.message();
  seed(1);
  EXPECT_EQ(test::read_file(target), "precious");
  EXPECT_TRUE(fs::is_symlink(dir.queue_path().parent_path() / "offline_queue.tmp"));
  EXPECT_EQ(dir.queue_records().size(), 1u);
}

// A send that blocks until the test releases it: the flush is then waiting on its server.
class BlockedSend {
 public:
  // Blocks the first send only; later ones fail as if the network were down.
  QueueSendFn fn() {
    return [this](const std::string&, const std::string&, const Json& body) {
      std::unique_lock lock(m_);
      sent_.push_back(body["event_id"]);
      if (sent_.size() > 1) throw RequestError("down", std::nullopt, false, true);
      waiting_ = true;
      cv_.notify_all();
      cv_.wait(lock, [&] { return released_; });
    };
  }
  bool wait_until_blocked() {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, 10s, [&] { return waiting_; });
  }
  void release() {
    std::lock_guard lock(m_);
    released_ = true;
    cv_.notify_all();
  }
  std::vector<std::string> sent() {
    std::lock_guard lock(m_);
    return sent_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool waiting_ = false;
  bool released_ = false;
  std::vector<std::string> sent_;
};

TEST_F(OfflineQueueTest, AnEnqueueDuringAFlushDoesNotWaitForTheNetwork) {
  seed(2);
  BlockedSend send;
  std::thread flusher([&] { queue.flush(send.fn()); });
  ASSERT_TRUE(send.wait_until_blocked());

  // Both return while the flush still waits on its server; the second flush sends nothing.
  auto enqueued =
      std::async(std::launch::async, [&] { queue.enqueue(kEndpoint, "POST", event("during")); });
  const bool enqueue_returned = enqueued.wait_for(10s) == std::future_status::ready;
  auto second = std::async(std::launch::async, [&] {
    queue.flush([](const std::string&, const std::string&, const Json&) {
      ADD_FAILURE() << "a second flush sent while the first was running";
    });
  });
  const bool second_returned = second.wait_for(10s) == std::future_status::ready;
  EXPECT_THAT(send.sent(), ElementsAre("e0"));
  // Written at once: a kill now loses nothing.
  std::vector<std::string> ids;
  for (const auto& r : dir.queue_records()) ids.push_back(r["id"]);
  EXPECT_THAT(ids, ElementsAre("e0", "e1", "during"));
  send.release();
  flusher.join();
  enqueued.wait();
  second.wait();
  EXPECT_TRUE(enqueue_returned);
  EXPECT_TRUE(second_returned);

  // e0 delivered, e1 met the network failure: e1 and what arrived meanwhile stay, in order.
  EXPECT_THAT(send.sent(), ElementsAre("e0", "e1"));
  ids.clear();
  for (const auto& r : dir.queue_records()) ids.push_back(r["id"]);
  EXPECT_THAT(ids, ElementsAre("e1", "during"));
  EXPECT_THAT(log.lines(), Contains("DEBUG Offline queue: flush already running — skipped"));
}

// The tests run as root, whom permission bits do not stop: a file size limit (EFBIG) makes the
// rewrite fail while the file stays readable. In a child, so that the limit stays there.
TEST_F(OfflineQueueTest, AFlushThatCannotWriteGoesOnAndRemembersWhatItLearnt) {
  if (!test::kForkedChildren) GTEST_SKIP() << test::kNoForkedChildren;
  seed(3);
  const auto result = test::run_in_child({}, dir.path(), [&] {
    test::limit_file_size(16);
    try {
      queue.flush([](const std::string&, const std::string&, const Json& body) {
        if (body["event_id"] == "e1") throw RequestError("Request failed with status 400: x", 400);
        if (body["event_id"] == "e2")
          throw RequestError("Unable to connect", std::nullopt, false, true);
      });
      std::printf("flushed\n");
    } catch (const std::exception& e) {
      std::printf("threw %s\n", e.what());
    }
    test::limit_file_size(std::nullopt);
    // The next flush neither sends e0 again (delivered) nor e1 (dropped).
    queue.flush([](const std::string&, const std::string&, const Json& body) {
      std::printf("sent %s\n", body["event_id"].get<std::string>().c_str());
    });
    for (const auto& line : log.lines()) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  });
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_THAT(result.out, HasSubstr("flushed\nsent e2\n"));
  EXPECT_THAT(result.out, Not(HasSubstr("sent e0")));
  EXPECT_THAT(result.out, HasSubstr("ERROR Offline queue file cannot be written ("));
  EXPECT_THAT(result.out, HasSubstr(") — keeping 1 entries for the next flush"));
  EXPECT_EQ(dir.queue_text(), "[]");
}

std::vector<std::string> lines_of(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A process that enqueues on one thread and flushes on another, killed with SIGKILL at a random
// moment, again and again on the same file: every acknowledged record is either in the file or
// was delivered, and the file keeps the order of queuing.
TEST_F(OfflineQueueTest, KilledAtAnyMomentLosesNothingAndKeepsTheOrder) {
  if (!test::kForkedChildren) GTEST_SKIP() << test::kNoForkedChildren;
  const fs::path acked = dir.path() / "acked";
  const fs::path delivered = dir.path() / "delivered";
  std::mt19937 random(20260302);
  constexpr int kTrials = 300;
  for (int trial = 0; trial < kTrials; ++trial) {
    const auto limit = std::chrono::milliseconds(2 + random() % 25);
    const unsigned seed_for_child = random();
    test::run_in_child(
        {}, dir.path(),
        [&] {
          RecordingLogger child_log;
          OfflineQueue child(dir.queue_path(), clock, child_log);
          std::thread flusher([&] {
            std::mt19937 coin(seed_for_child);
            for (;;) {
              child.flush([&](const std::string&, const std::string&, const Json& body) {
                if (coin() % 3 == 0) throw RequestError("down", std::nullopt, false, true);
                test::append_line_unbuffered(delivered, body["event_id"]);
              });
            }
          });
          for (int i = 0; i < 100; ++i) {
            char id[16];
            std::snprintf(id, sizeof id, "t%03d-%03d", trial, i);
            child.enqueue(kEndpoint, "POST", event(id));
            test::append_line_unbuffered(acked, id);
          }
          for (;;) std::this_thread::sleep_for(1s);
        },
        limit);

    SCOPED_TRACE("trial " + std::to_string(trial));
    const auto stored = queue._load();
    ASSERT_TRUE(stored.has_value());
    ASSERT_THAT(log.lines(), Not(Contains(HasSubstr("corrupted"))));
    std::vector<std::string> ids;
    for (const auto& r : *stored) ids.push_back(r["id"]);
    ASSERT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    ASSERT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "a record twice";
    const auto sent = lines_of(delivered);
    for (const auto& id : lines_of(acked)) {
      ASSERT_TRUE(std::binary_search(ids.begin(), ids.end(), id) ||
                  std::find(sent.begin(), sent.end(), id) != sent.end())
          << id << " was lost";
    }
    // Room for the next trial's records: this process delivers what is left.
    if (ids.size() > 300) {
      queue.flush([&](const std::string&, const std::string&, const Json& body) {
        test::append_line_unbuffered(delivered, body["event_id"]);
      });
    }
  }
}

TEST(OfflineQueuePath, AppDataOrTheInstallationFolder) {
  const fs::path install = "/opt/orvane";
  EXPECT_EQ(OfflineQueue::_resolve_path(std::string("/home/ann/AppData/Roaming"), install),
            fs::path("/home/ann/AppData/Roaming/Orvane/offline_queue.json"));
  EXPECT_EQ(OfflineQueue::_resolve_path(std::nullopt, install),
            fs::path("/opt/orvane/offline_queue.json"));
  EXPECT_EQ(OfflineQueue::_resolve_path(std::string(), install),
            fs::path("/opt/orvane/offline_queue.json"));
}

TEST(OfflineQueuePath, FromTheEnvironment) {
  TempDir dir;
  {
    ScopedEnv appdata("APPDATA", dir.path().string().c_str());
    RecordingLogger log;
    OfflineQueue queue(system_clock(), log);
    EXPECT_EQ(queue.path(), dir.path() / "Orvane" / "offline_queue.json");
    EXPECT_TRUE(fs::is_directory(dir.path() / "Orvane"));
  }
  for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
    ScopedEnv appdata("APPDATA", unset);
    RecordingLogger log;
    OfflineQueue queue(system_clock(), log);
    EXPECT_EQ(queue.path(), program_directory() / "offline_queue.json");
  }
}

// ---- The dispatcher's flush through the real request handler ----

class QueueFlushTest : public OfflineQueueTest {
 protected:
  // One flush of the dispatcher's, to `gateway`, for a user who holds `token`.
  void flush_to(const std::string& gateway, std::optional<std::string> token = "tok") {
    test::FixedTokens tokens(std::move(token));
    Request requests(tokens, clock, log);
    OfflineQueueFlusher(queue, requests).flush(gateway);
  }

  ScriptedHttpServer server;
};

TEST_F(QueueFlushTest, ReSendsThroughMakeRawRequestToTheGateway) {
  queue.enqueue(kEndpoint, "POST",
                Json{{"event_id", "e-1"}, {"raw_payload", {{"doc_path", {{"S", "C:\\a.docx"}}}}}});
  server.script("POST", kEndpoint, {{202, R"({"status": "accepted"})"}});
  flush_to(server.base_url(), "tok-1");

  const auto got = server.requests("POST", kEndpoint);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].header("Authorization"), "Bearer tok-1");
  // Re-sent events carry the handler's default headers.
  EXPECT_EQ(got[0].header("Content-Type"), "application/vnd.api+json");
  EXPECT_EQ(Json::parse(got[0].body),
            (Json{{"eventId", "e-1"}, {"rawPayload", {{"docPath", {{"S", "C:\\a.docx"}}}}}}));
  EXPECT_EQ(dir.queue_text(), "[]");
}

TEST_F(QueueFlushTest, ServerErrorsAfterRetriesAndRateLimitsKeepTheQueue) {
  for (int status : {503, 429}) {
    SCOPED_TRACE(status);
    server.clear_requests();
    fs::remove(dir.queue_path());
    seed(2);
    const Json stored = dir.queue_records();
    server.script("POST", kEndpoint, {{status}, {status}, {status}, {status}, {status}, {status}});
    flush_to(server.base_url());
    EXPECT_EQ(server.requests().size(), 6u);  // the handler's own three attempts, each record
    EXPECT_EQ(dir.queue_records(), stored);
  }
}

TEST_F(QueueFlushTest, ABadRequestIsDropped) {
  seed(2);
  server.script("POST", kEndpoint, {{400, R"({"error": "bad event"})"}, {202}});
  flush_to(server.base_url());
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(dir.queue_text(), "[]");
  EXPECT_THAT(log.lines(), Contains(HasSubstr("ERROR Dropping queued entry e0 (non-retryable: "
                                              "Request failed with status 400")));
  EXPECT_THAT(log.lines(), Contains("INFO Synced queued entry e1"));
}

TEST_F(QueueFlushTest, SignedOutDropsEveryRecord) {
  seed(3);
  flush_to(server.base_url(), std::nullopt);
  EXPECT_THAT(server.requests(), IsEmpty());
  EXPECT_EQ(dir.queue_text(), "[]");
  for (const char* id : {"e0", "e1", "e2"}) {
    EXPECT_THAT(log.lines(),
                Contains(std::string("ERROR Dropping queued entry ") + id +
                         " (non-retryable: Your session has expired. Please log in again to "
                         "continue tracking.)"));
  }
}

TEST_F(QueueFlushTest, RefusedConnectionsKeepTheQueue) {
  seed(2);
  const Json stored = dir.queue_records();
  test::RefusingPort refusing;
  flush_to(refusing.base_url());
  EXPECT_EQ(dir.queue_records(), stored);
  EXPECT_THAT(log.lines(), Not(Contains(HasSubstr("Dropping queued entry"))));
}

}  // namespace
}  // namespace orvane
