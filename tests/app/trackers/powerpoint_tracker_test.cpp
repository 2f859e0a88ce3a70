#include "app/trackers/powerpoint_tracker.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "app/trackers/tracker_factory.h"
#include "support/fake_clock.h"
#include "support/recording_logger.h"
#include "support/recording_publisher.h"

namespace orvane {
namespace {

// Answers each content request with the next scripted response; runs `after_each` after it.
class ScriptedBroker final : public ContentBroker {
 public:
  OutputQDict send_request(AppName app, const std::string&, const Json&) override {
    apps.push_back(app);
    OutputQDict next = answers.empty() ? OutputQError("nothing scripted") : answers.front();
    if (!answers.empty()) answers.pop_front();
    if (after_each) after_each();
    return next;
  }
  void answer(const PowerpointProps& props) {
    answers.push_back(OutputQSuccess(to_json_text(props.to_json())));
  }
  std::deque<OutputQDict> answers;
  std::vector<AppName> apps;
  std::function<void()> after_each;
};

PowerpointProps props_at(const std::string& path) {
  PowerpointProps p;
  p.doc_path = path;
  p.title = "Deck";
  p.creation_date = "2024-05-01T08:30:00";
  p.slide_count = 1;
  p.content = R"(["Slide 1:\n)" + path + R"(\n"])";
  return p;
}

PowerpointEntry entry_at(const std::string& path) {
  PowerpointEntry e;
  e.doc_path = path;
  e.entry_id = path;
  e.content = "content of " + path;
  return e;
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
  ScriptedBroker broker;
};

TEST_F(PowerpointTrackerTest, ChangeRule) {
  struct Case {
    const char* prev;
    const char* curr;
    bool significant;
    const char* joined_path;  // both entries' path after a join
  };
  const Case cases[] = {
      {"C:\\Slides\\deck.pptx", "C:\\Slides\\deck.pptx", false, "C:\\Slides\\deck.pptx"},
      {"Presentation1", "C:\\Slides\\deck.pptx", false, "C:\\Slides\\deck.pptx"},
      {"Presentation1", "", false, "Presentation1"},
      {"", "Presentation2", false, "Presentation2"},
      {"", "C:\\Slides\\deck.pptx", false, "C:\\Slides\\deck.pptx"},
      // A bare file name is not saved either: it is joined like Presentation1.
      {"Deck.pptx", "\\\\server\\share\\Deck.pptx", false, "\\\\server\\share\\Deck.pptx"},
      {"Presentation1", "https://contoso.sharepoint.com/Shared/Deck.pptx", false,
       "https://contoso.sharepoint.com/Shared/Deck.pptx"},
      {"C:\\Slides\\a.pptx", "C:\\Slides\\b.pptx", true, nullptr},
      {"Presentation1", "Presentation2", true, nullptr},
      {"C:\\Slides\\deck.pptx", "", true, nullptr},
      {"C:\\Slides\\deck.pptx", "Presentation1", true, nullptr},
  };
  PowerpointTracker t = tracker();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.prev) + " -> " + c.curr);
    PowerpointEntry prev = entry_at(c.prev);
    PowerpointEntry curr = entry_at(c.curr);
    EXPECT_EQ(t.significant_change(curr, prev), c.significant);
    if (c.joined_path) {
      EXPECT_EQ(prev.doc_path, c.joined_path);
      EXPECT_EQ(curr.doc_path, c.joined_path);
      EXPECT_EQ(c.curr[0] ? prev.entry_id : curr.entry_id, c.joined_path);  // not lower-cased
      EXPECT_EQ(curr.content, prev.content);
    } else {
      EXPECT_EQ(prev.doc_path, c.prev);
      EXPECT_EQ(curr.doc_path, c.curr);
    }
  }
  EXPECT_EQ(log.count("Checking for significant change between entries"), std::size(cases));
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
  EXPECT_EQ(broker.apps, std::vector<AppName>(3, AppName::POWERPOINT));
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
