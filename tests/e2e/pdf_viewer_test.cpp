// Each PDF viewer end to end: a tracker made by the factory in this process gets its entry from
// the real content worker process, whose reader asks the stand-in viewer which document is shown
// and reads the PDF file on the session's drive. This test program is its own worker, with the
// worker's own handler table.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "app/com_manager.h"
#include "app/com_worker.h"
#include "app/shutdown.h"
#include "app/trackers/pdf_tracker.h"
#include "app/trackers/tracker_factory.h"
#include "platform/backends.h"
#include "support/fake_clock.h"
#include "support/pdf_builder.h"
#include "support/recording_logger.h"
#include "support/recording_publisher.h"
#include "support/scoped_env.h"
#include "support/standin_com.h"

namespace orvane {
namespace {

struct Viewer {
  const char* exe_name;
  const char* prog_id;
  AppName kind;
};

class PdfViewerEndToEnd : public ::testing::TestWithParam<Viewer> {
 protected:
  void SetUp() override {
    auto dir = session_.dir() / "files" / "C" / "Users" / "Me";
    std::filesystem::create_directories(dir);
    test::PdfBuilder()
        .text_page({"Engagement letter for the client"})
        .text_page({"Terms and fees"})
        .info("Author", "Ann Smith")
        .write(dir / "Report.pdf");
    session_.set_app(GetParam().prog_id,
                     Json{{"instances", Json::array({Json{
                                            {"id", "main"},
                                            {"documents", Json::array({Json{
                                                              {"path", "/C/Users/Me/Report.pdf"},
                                                              {"pages", 12},
                                                              {"page", 5},
                                                          }})},
                                        }})}});
  }

  test::StandinComSession session_;
  // The worker inherits the environment and finds the same stand-in session.
  test::ScopedEnv desktop_{"ORVANE_DESKTOP", session_.dir().c_str()};
};

template <class Tracker>
bool has_sample(WindowTracker& tracker) {
  auto* typed = dynamic_cast<Tracker*>(&tracker);
  return typed && typed->last_entry().has_value();
}

TEST_P(PdfViewerEndToEnd, TheTrackerPublishesTheDocumentShownWithItsText) {
  ComManagerOptions options;
  options.request_timeout = std::chrono::seconds(60);
  test::RecordingLogger log;
  ShutdownManager owner(create_kill_on_close_job, log);
  ComManager broker(log, owner, options);
  test::FakeClock clock;
  test::RecordingPublisher publisher(clock);
  TrackerEnvironment environment;
  environment.services.clock = &clock;
  environment.services.logger = &log;
  environment.services.broker = &broker;
  environment.services.publisher = &publisher;
  environment.services.sample_interval = std::chrono::milliseconds(5);
  std::shared_ptr<AllTrackers> tracker =
      ApplicationTrackerFactory::create_tracker({GetParam().exe_name, 4242}, environment);
  ASSERT_TRUE(tracker);
  EXPECT_EQ(tracker->name(), GetParam().kind);

  std::thread loop([&] { tracker->track(); });
  const auto sampled = [&] {
    return has_sample<AdobeTracker>(*tracker) || has_sample<FoxitTracker>(*tracker) ||
           has_sample<KofaxTracker>(*tracker);
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!sampled() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  tracker->stop();
  loop.join();
  broker.shutdown();

  ASSERT_EQ(publisher.count(), 1u);
  const auto record = publisher.records().at(0);
  EXPECT_EQ(record.source_kind, GetParam().kind);
  const Json& entry = record.entry;
  EXPECT_EQ(entry["entry_id"], "c:\\users\\me\\report.pdf");
  EXPECT_EQ(entry["doc_path"], "C:\\Users\\Me\\Report.pdf");
  EXPECT_EQ(entry["process_name"], GetParam().exe_name);
  EXPECT_NE(entry["content"].get<std::string>().find("Engagement letter for the client"),
            std::string::npos);
  EXPECT_NE(entry["content"].get<std::string>().find("Terms and fees"), std::string::npos);
  EXPECT_EQ(entry["page_count"], 12);
  EXPECT_EQ(entry["first_page"], 5);
  EXPECT_EQ(entry["last_page"], 5);
  EXPECT_EQ(entry["metadata"], (Json{{"Author", "Ann Smith"}}));
}

INSTANTIATE_TEST_SUITE_P(Viewers, PdfViewerEndToEnd,
                         ::testing::Values(Viewer{"Acrobat.exe", "AcroExch.App", AppName::ADOBE},
                                           Viewer{"FoxitPDFEditor.exe",
                                                  "FoxitPhantomPDF.Application", AppName::FOXIT},
                                           Viewer{"PowerPDF.exe", "PowerPDF.App", AppName::KOFAX}),
                         [](const auto& info) {
                           std::string name = info.param.exe_name;
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
}  // namespace orvane

int main(int argc, char** argv) {
  orvane::platform::install_process_backends(orvane::platform::make_backends);
  orvane::run_worker_if_requested(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
