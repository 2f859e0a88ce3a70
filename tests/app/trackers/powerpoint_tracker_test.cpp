#include "app/trackers/powerpoint_tracker.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/trackers/tracker_factory.h"
#include "support/document_change_cases.h"
#include "support/fake_clock.h"
#include "support/recording_logger.h"
#include "support/recording_publisher.h"
#include "support/scripted_broker.h"

namespace orvane {
namespace {

PowerpointProps props_at(const std::string& path) {
  PowerpointProps p;
  p.doc_path = path;
  p.title = "Deck";
  p.creation_date = "2024-05-01T08:30:00";
  p.slide_count = 1;
  p.content = R"(["Slide 1:\n)" + path + R"(\n"])";
  return p;
}

class PowerpointTrackerTest : public ::testing::Test {
 protected:
  TrackerServices services() {
    return TrackerServices{&clock, std::chrono::milliseconds(1), &publisher, &broker, &log};
  }
  PowerpointTracker tracker() {
    return PowerpointTracker({"POWERPNT.EXE", 9, AppName::POWERPOINT}, services());
  }

  test::FakeClock clock;
  test::RecordingLogger log;
  test::RecordingPublisher publisher{clock};
  test::ScriptedBroker broker;
};

TEST_F(PowerpointTrackerTest, ChangeRule) {
  std::vector<test::DocumentChangeCase> cases = test::shared_document_change_cases(
      "C:\\Slides\\deck.pptx", "C:\\Slides\\other.pptx", "Presentation1", "Presentation2");
  const test::DocumentChangeCase own[] = {
      // A bare file name is not saved either: it is joined like Presentation1.
      {"Deck.pptx", "\\\\server\\share\\Deck.pptx", false, "\\\\server\\share\\Deck.pptx"},
      {"Presentation1", "https://contoso.sharepoint.com/Shared/Deck.pptx", false,
       "https://contoso.sharepoint.com/Shared/Deck.pptx"},
      {"C:\\Slides\\deck.pptx", "Presentation1", true, std::nullopt},
  };
  cases.insert(cases.end(), std::begin(own), std::end(own));
  PowerpointTracker t = tracker();
  test::expect_document_change_rule(t, cases);
  EXPECT_EQ(log.count("Checking for significant change between entries"), cases.size());
}

TEST_F(PowerpointTrackerTest, TheEntryIdIsTheLowerCasedPathInEveryCase) {
  struct Case {
    const char* path;
    const char* id;
  };
  const Case cases[] = {
      {"C:\\Slides\\Deck.PPTX", "c:\\slides\\deck.pptx"},
      {"Presentation1", "presentation1"},
      {"https://Contoso.sharepoint.com/Deck.pptx", "https://contoso.sharepoint.com/deck.pptx"},
  };
  PowerpointTracker t = tracker();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    broker.answer(props_at(c.path));
    PowerpointEntry e = t.create_entry("2026-03-02T09:15:00Z");
    EXPECT_EQ(e.entry_id, c.id);
    EXPECT_EQ(e.doc_path, c.path);
    EXPECT_EQ(e.title, "Deck");
    EXPECT_EQ(e.slide_count, 1);
    EXPECT_EQ(e.content, props_at(c.path).content);
    EXPECT_EQ(e.creation_date, "");  // not carried into the entry
    EXPECT_EQ(e.process_name, "POWERPNT.EXE");
    EXPECT_EQ(e.start_time, "2026-03-02T09:15:00Z");
  }
  EXPECT_EQ(broker.requests,
            std::vector(3, std::make_pair(AppName::POWERPOINT, std::string("get_content"))));
}

TEST_F(PowerpointTrackerTest, AFailedReadGivesAnEntryWithoutId) {
  PowerpointTracker t = tracker();
  broker.answers.push_back(OutputQError("COM handler returned None result"));
  broker.answers.push_back(OutputQSuccess(R"({"doc_path": "C:\\a.pptx", "slides": 3})"));
  for (const char* failure : {"Failed to get content from POWERPNT.EXE: COM handler returned None "
                              "result",
                              "Error creating PowerpointEntry: "}) {
    SCOPED_TRACE(failure);
    PowerpointEntry e = t.create_entry("2026-03-02T09:15:00Z");
    EXPECT_EQ(e.entry_id, "");
    EXPECT_EQ(e.doc_path, "");
    EXPECT_EQ(e.process_name, "POWERPNT.EXE");
    EXPECT_EQ(e.start_time, "2026-03-02T09:15:00Z");
    EXPECT_EQ(log.count_starting(failure), 1u);
  }
}

TEST_F(PowerpointTrackerTest, AnUnsavedPresentationJoinsTheSavedFilesEntryWhenFirstSaved) {
  broker.answer(props_at("Presentation1"));
  broker.answer(props_at("Presentation1"));
  broker.answer(props_at("C:\\Slides\\Deck.pptx"));
  PowerpointTracker t = tracker();
  broker.after_each = [&] {
    clock.advance(std::chrono::seconds(15));
    if (broker.answers.empty()) t.stop();
  };
  t.track();
  ASSERT_EQ(publisher.count(), 1u);
  const Json entry = publisher.entries()[0];
  EXPECT_EQ(entry["entry_id"], "c:\\slides\\deck.pptx");
  EXPECT_EQ(entry["doc_path"], "C:\\Slides\\Deck.pptx");
  EXPECT_EQ(entry["start_time"], "2026-03-02T09:15:00Z");  // the first sample's
  EXPECT_EQ(entry["second_duration"], 45);
}

TEST_F(PowerpointTrackerTest, TheFactoryMakesItForPowerPointOnly) {
  TrackerEnvironment environment;
  environment.services = services();
  auto made = ApplicationTrackerFactory::create_tracker({"POWERPNT.EXE", 4242}, environment);
  ASSERT_NE(std::dynamic_pointer_cast<PowerpointTracker>(made), nullptr);
  EXPECT_EQ(made->name(), AppName::POWERPOINT);
  EXPECT_EQ(made->pid(), 4242);
  // The document applications match in their exact case only; another case is a window, which
  // needs the windows port.
  EXPECT_THROW(ApplicationTrackerFactory::create_tracker({"powerpnt.exe", 4242}, environment),
               std::invalid_argument);
}

}  // namespace
}  // namespace orvane
