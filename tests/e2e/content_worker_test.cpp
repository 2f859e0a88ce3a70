// A tracker asks the real content worker process for the content of a stand-in application: the
// request crosses the broker's channels, the worker's reader attaches to the application through
// the automation port, and the props record comes back to the tracker. This test program is its
// own worker: started with the worker marker, main() runs the worker loop with the reader below.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "app/com_handlers/base_com_handler.h"
#include "app/com_manager.h"
#include "app/com_worker.h"
#include "app/entry.h"
#include "app/trackers/base_tracker.h"
#include "platform/backends.h"
#include "support/fake_clock.h"
#include "support/recording_logger.h"
#include "support/recording_publisher.h"
#include "support/scoped_env.h"
#include "support/standin_com.h"

namespace orvane {
namespace {

constexpr const char* kProgId = "Orvane.DocTest";

// A document reader over the stand-in document application, answering as WINWORD.EXE.
class DocumentReader final : public BaseComHandler {
 public:
  DocumentReader(AutomationRuntime& runtime, Logger& log)
      : BaseComHandler(kProgId, {"docx"}, false, runtime, log) {}

 protected:
  AutoObject _get_active_object() override {
    AutoValue doc = application_object.get("ActiveDocument");
    return doc.is_empty() ? AutoObject() : doc.as_object();
  }
  std::optional<Json> _read_active_object(const AutoObject& doc) override {
    WordProps props;
    props.doc_path = doc.get("FullName").as_text();
    props.title = doc.get("Name").as_text();
    props.content_len = doc.get("Content").get("End").as_int();
    props.content = doc.get("Content").get("Text").as_text();
    return props.to_json();
  }
};

HandlerTable reader_table(AutomationRuntime& runtime, Logger& log) {
  HandlerTable table;
  table[AppName::WORD] = std::make_unique<DocumentReader>(runtime, log);
  return table;
}

// The smallest document tracker: one entry per document path.
class DocumentTracker final : public BaseWindowTracker<WordEntry> {
 public:
  using BaseWindowTracker::BaseWindowTracker;

  WordEntry create_entry(const std::string& start_time) override {
    WordEntry entry(get_doc_content<WordProps>(), clock());
    entry.start_time = start_time;
    entry.process_name = process_name();
    entry.entry_id = entry.doc_path;
    return entry;
  }
  bool significant_change(WordEntry& curr, WordEntry& prev) override {
    return curr.doc_path != prev.doc_path;
  }
};

class ContentWorkerEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    Json doc = test::doc_app_document("C:\\Work\\Brief.docx", "Dear client,");
    session_.set_app(kProgId, test::document_app(Json::array(
                                  {test::doc_app_instance("word", true, Json::array({doc}))})));
  }

  static ComManagerOptions broker_options() {
    ComManagerOptions options;
    options.request_timeout = std::chrono::seconds(30);
    return options;
  }

  test::RecordingLogger log_;
  ShutdownManager owner_{create_kill_on_close_job, log_};
  test::StandinComSession session_;
  // The worker inherits the environment and finds the same stand-in session.
  test::ScopedEnv desktop_{"ORVANE_DESKTOP", session_.dir().c_str()};
};

TEST_F(ContentWorkerEndToEnd, ATrackerGetsItsPropsRecordFromTheWorkerProcess) {
  ComManager broker(log_, owner_, broker_options());
  test::FakeClock clock;
  test::RecordingPublisher publisher(clock);
  TrackerServices services;
  services.clock = &clock;
  services.logger = &log_;
  services.broker = &broker;
  services.publisher = &publisher;
  services.sample_interval = std::chrono::milliseconds(5);
  DocumentTracker tracker({"WINWORD.EXE", 4242, AppName::WORD}, services);

  WordProps props = tracker.get_doc_content<WordProps>();
  EXPECT_EQ(props.doc_path, "C:\\Work\\Brief.docx");
  EXPECT_EQ(props.title, "Brief.docx");
  EXPECT_EQ(props.content, "Dear client,");
  EXPECT_EQ(props.content_len, 12);

  // The same path through the sampling loop: the published entry carries the worker's record.
  std::thread loop([&] { tracker.track(); });
  while (!tracker.last_entry()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  tracker.stop();
  loop.join();
  ASSERT_EQ(publisher.count(), 1u);
  const Json published = publisher.entries().at(0);
  EXPECT_EQ(published["entry_id"], "C:\\Work\\Brief.docx");
  EXPECT_EQ(published["content"], "Dear client,");
  broker.shutdown();
}

TEST_F(ContentWorkerEndToEnd, AnApplicationThatIsNotRunningGivesTheDefaultRecord) {
  session_.update_app(kProgId, [](Json& state) { state["instances"] = Json::array(); });
  ComManager broker(log_, owner_, broker_options());
  TrackerServices services;
  services.logger = &log_;
  services.broker = &broker;
  DocumentTracker tracker({"WINWORD.EXE", 4242, AppName::WORD}, services);

  WordProps props = tracker.get_doc_content<WordProps>();
  EXPECT_EQ(props, WordProps{});
  broker.shutdown();
}

}  // namespace
}  // namespace orvane

int main(int argc, char** argv) {
  orvane::platform::install_process_backends(orvane::platform::make_backends);
  orvane::run_worker_if_requested(argc, argv, orvane::reader_table);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
