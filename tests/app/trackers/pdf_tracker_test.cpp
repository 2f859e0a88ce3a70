// The PDF viewer trackers: entries built from the viewer's records, the running page range, the
// change rule with its joins, and the loop publishing one entry per file.
#include "app/trackers/pdf_tracker.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/standin/windows_standin.h"
#include "support/fake_clock.h"
#include "support/recording_logger.h"
#include "support/recording_publisher.h"
#include "support/scripted_broker.h"
#include "support/standin_session.h"

namespace orvane {
namespace {

using test::FakeClock;
using test::RecordingLogger;

PdfProps record(const std::string& path, int page, int pages = 12) {
  PdfProps props;
  props.doc_path = path;
  props.content = "text of " + path;
  props.page_count = pages;
  props.current_page = page;
  props.first_page = 1;
  props.last_page = pages;
  props.title = "Title";
  props.creation_date = "2024-03-01T10:15:00";
  props.metadata = Json{{"Author", "Ann"}};
  return props;
}

class PdfTrackerTest : public ::testing::Test {
 protected:
  TrackerServices services() {
    TrackerServices s;
    s.clock = &clock_;
    s.broker = &broker_;
    s.publisher = &publisher_;
    s.logger = &log_;
    s.sample_interval = std::chrono::milliseconds(0);
    return s;
  }

  FakeClock clock_;
  test::ScriptedBroker broker_;
  test::RecordingPublisher publisher_{clock_};
  RecordingLogger log_;
};

TEST_F(PdfTrackerTest, AnEntryCarriesTheRecordButNotItsTitleOrCreationDate) {
  AdobeTracker tracker({"Acrobat.exe", 31, AppName::ADOBE}, services());
  broker_.answer(record("C:\\Users\\Me\\Report.pdf", 5));
  AdobeEntry entry = tracker.create_entry("2026-03-02T09:15:00Z");
  EXPECT_EQ(broker_.requests,
            (std::vector<std::pair<AppName, std::string>>{{AppName::ADOBE, "get_content"}}));
  EXPECT_EQ(entry.entry_id, "c:\\users\\me\\report.pdf");
  EXPECT_EQ(entry.doc_path, "C:\\Users\\Me\\Report.pdf");
  EXPECT_EQ(entry.content, "text of C:\\Users\\Me\\Report.pdf");
  EXPECT_EQ(entry.page_count, 12);
  EXPECT_EQ(entry.metadata, (Json{{"Author", "Ann"}}));
  EXPECT_EQ(entry.first_page, 5);
  EXPECT_EQ(entry.last_page, 5) << "the tracker's range, not the record's";
  EXPECT_EQ(entry.title, "");
  EXPECT_EQ(entry.creation_date, "");
  EXPECT_EQ(entry.process_name, "Acrobat.exe");
  EXPECT_EQ(entry.start_time, "2026-03-02T09:15:00Z");
}

TEST_F(PdfTrackerTest, ThePageRangeRunsAcrossSamplesAndDocuments) {
  FoxitTracker tracker({"FoxitPDFEditor.exe", 8, AppName::FOXIT}, services());
  for (int page : {3, 9, 4}) broker_.answer(record("C:\\A.pdf", page));
  broker_.answer(record("C:\\B.pdf", 2));
  std::vector<std::pair<int, int>> ranges;
  for (int i = 0; i < 4; ++i) {
    FoxitEntry entry = tracker.create_entry("2026-03-02T09:15:00Z");
    ranges.emplace_back(entry.first_page, entry.last_page);
  }
  EXPECT_EQ(ranges, (std::vector<std::pair<int, int>>{{3, 3}, {3, 9}, {3, 9}, {2, 9}}));
}

TEST_F(PdfTrackerTest, AFailedReadGivesAnEntryWithoutAnIdExceptAcrobatsFallBacks) {
  struct Case {
    const char* what;
    std::function<std::string(TrackerServices)> sample;
    std::string id;
  } cases[] = {
      {"Foxit, failed request",
       [](TrackerServices s) {
         return FoxitTracker({"FoxitPDFEditor.exe", 1, AppName::FOXIT}, s)
             .create_entry("t")
             .entry_id;
       },
       ""},
      {"Power PDF, failed request",
       [](TrackerServices s) {
         return KofaxTracker({"PowerPDF.exe", 1, AppName::KOFAX}, s).create_entry("t").entry_id;
       },
       ""},
      {"Acrobat, failed request",
       [](TrackerServices s) {
         return AdobeTracker({"Acrobat.exe", 1, AppName::ADOBE}, s).create_entry("t").entry_id;
       },
       ""},
  };
  for (const auto& c : cases) {
    broker_.answers.push_back(OutputQError("COM handler returned None result"));
    EXPECT_EQ(c.sample(services()), c.id) << c.what;
  }

  // Acrobat without a path: the creation date, else the title.
  AdobeTracker adobe({"Acrobat.exe", 1, AppName::ADOBE}, services());
  PdfProps no_path = record("", 1);
  broker_.answer(no_path);
  EXPECT_EQ(adobe.create_entry("t").entry_id, "2024-03-01T10:15:00");
  no_path.creation_date = "";
  broker_.answer(no_path);
  EXPECT_EQ(adobe.create_entry("t").entry_id, "Title");
  FoxitTracker foxit({"FoxitPDFEditor.exe", 1, AppName::FOXIT}, services());
  broker_.answer(record("", 1));
  EXPECT_EQ(foxit.create_entry("t").entry_id, "");
}

TEST_F(PdfTrackerTest, ARecordThatCannotBeReadGivesAnUnpublishableEntry) {
  struct Bad final : ContentBroker {
    OutputQDict send_request(AppName, const std::string&, const Json&) override {
      return OutputQSuccess(R"({"doc_path": "C:\\A.pdf", "unknown": 1})");
    }
  } bad;
  TrackerServices s = services();
  s.broker = &bad;
  KofaxTracker failing({"PowerPDF.exe", 1, AppName::KOFAX}, s);
  KofaxEntry entry = failing.create_entry("2026-03-02T09:15:00Z");
  EXPECT_EQ(entry.entry_id, "");
  EXPECT_EQ(entry.doc_path, "");
  EXPECT_EQ(entry.process_name, "PowerPDF.exe");
  EXPECT_EQ(entry.start_time, "2026-03-02T09:15:00Z");
  EXPECT_EQ(log_.count_starting("error in create_entry: "), 1u);
}

TEST_F(PdfTrackerTest, TheChangeRuleJoinsUnsavedAndFailedSamples) {
  struct Case {
    std::string prev, curr;
    bool change;
    std::string prev_path_after, curr_path_after;  // and entry_id the same, content follows
  } cases[] = {
      {"C:\\A.pdf", "C:\\A.pdf", false, "C:\\A.pdf", "C:\\A.pdf"},
      {"C:\\A.pdf", "C:\\B.pdf", true, "C:\\A.pdf", "C:\\B.pdf"},
      // An unsaved document that becomes a saved one.
      {"Document1", "C:\\A.pdf", false, "C:\\A.pdf", "C:\\A.pdf"},
      // A failed read after an unsaved document keeps it.
      {"Document1", "", false, "Document1", "Document1"},
      // After a failed read, the next good read joins the empty entry.
      {"", "C:\\A.pdf", false, "C:\\A.pdf", "C:\\A.pdf"},
      {"", "Document2", false, "Document2", "Document2"},
      // A saved document followed by a failed read starts a new entry.
      {"C:\\A.pdf", "", true, "C:\\A.pdf", ""},
      {"C:\\A.pdf", "Document1", true, "C:\\A.pdf", "Document1"},
      {"Document1", "Document2", true, "Document1", "Document2"},
  };
  AdobeTracker tracker({"Acrobat.exe", 1, AppName::ADOBE}, services());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prev + " -> " + c.curr);
    AdobeEntry prev(clock_), curr(clock_);
    prev.doc_path = c.prev;
    prev.entry_id = "prev-id";
    prev.content = "prev text";
    curr.doc_path = c.curr;
    curr.entry_id = "curr-id";
    curr.content = "curr text";
    EXPECT_EQ(tracker.significant_change(curr, prev), c.change);
    EXPECT_EQ(prev.doc_path, c.prev_path_after);
    EXPECT_EQ(curr.doc_path, c.curr_path_after);
    if (!c.change && c.prev != c.curr) {
      const AdobeEntry& joined = c.curr.empty() ? curr : prev;
      EXPECT_EQ(joined.entry_id, c.curr.empty() ? c.prev : c.curr) << "the path, not lower-cased";
      EXPECT_EQ(joined.content, c.curr.empty() ? "prev text" : "curr text");
    }
  }
}

TEST_F(PdfTrackerTest, MovingToAnotherFilePublishesTheFirstAndTheCountersGoOn) {
  AdobeTracker tracker({"Acrobat.exe", 31, AppName::ADOBE}, services());
  for (int page = 3; page <= 9; ++page) broker_.answer(record("C:\\Users\\Me\\A.pdf", page));
  broker_.answer(record("C:\\Users\\Me\\B.pdf", 2));
  // Stopped once the last scripted answer is handed out.
  broker_.after_each = [&] {
    if (broker_.answers.empty()) tracker.stop();
  };
  tracker.track();

  ASSERT_EQ(publisher_.count(), 2u);
  const auto records = publisher_.records();
  EXPECT_EQ(records[0].source_kind, AppName::ADOBE);
  EXPECT_EQ(records[0].entry["entry_id"], "c:\\users\\me\\a.pdf");
  EXPECT_EQ(records[0].entry["first_page"], 3);
  EXPECT_EQ(records[0].entry["last_page"], 9);
  EXPECT_EQ(records[1].entry["entry_id"], "c:\\users\\me\\b.pdf");
  EXPECT_EQ(records[1].entry["first_page"], 2);
  EXPECT_EQ(records[1].entry["last_page"], 9);
  ASSERT_EQ(broker_.requests.size(), 8u);
  for (const auto& request : broker_.requests)
    EXPECT_EQ(request, std::make_pair(AppName::ADOBE, std::string("get_content")));
}

TEST(PdfTrackerFactory, TheViewersGetTheirTrackers) {
  test::RecordingLogger log;
  test::StandinSession session;
  standin::StandinWindows windows{session.dir()};
  TrackerEnvironment environment;
  environment.services.logger = &log;
  environment.windows = &windows;
  EXPECT_NE(dynamic_cast<AdobeTracker*>(
                ApplicationTrackerFactory::create_tracker({"Acrobat.exe", 1}, environment).get()),
            nullptr);
  EXPECT_NE(
      dynamic_cast<FoxitTracker*>(
          ApplicationTrackerFactory::create_tracker({"FoxitPDFEditor.exe", 2}, environment).get()),
      nullptr);
  auto kofax = ApplicationTrackerFactory::create_tracker({"PowerPDF.exe", 3}, environment);
  ASSERT_NE(dynamic_cast<KofaxTracker*>(kofax.get()), nullptr);
  EXPECT_EQ(kofax->name(), AppName::KOFAX);
  EXPECT_EQ(kofax->pid(), 3);
  // Compared with case, as the viewers report their names in a fixed case.
  EXPECT_EQ(dynamic_cast<AdobeTracker*>(
                ApplicationTrackerFactory::create_tracker({"ACROBAT.EXE", 4}, environment).get()),
            nullptr);
}

}  // namespace
}  // namespace orvane
