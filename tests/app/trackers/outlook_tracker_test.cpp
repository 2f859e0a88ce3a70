#include "app/trackers/outlook_tracker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "app/trackers/event_publisher.h"
#include "platform/standin/ui_automation_standin.h"
#include "platform/standin/windows_standin.h"
#include "support/fake_clock.h"
#include "support/platform_fixture.h"
#include "support/recording_logger.h"
#include "support/scripted_http_server.h"
#include "support/standin_session.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

using test::FakeClock;
using test::RecordingLogger;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kEndpoint = "/activity-service/activity-events";

// The worker's side: an answer per action, and every action asked, in order.
class ScriptedBroker final : public ContentBroker {
 public:
  OutputQDict send_request(AppName app, const std::string& action, const Json&) override {
    asked.push_back(std::string(app_name_value(app)) + " " + action);
    auto it = answers.find(action);
    return it == answers.end() ? OutputQSuccess("[]") : it->second;
  }
  std::map<std::string, OutputQDict> answers;
  std::vector<std::string> asked;
};

Json sent_record(const std::string& subject) {
  OutlookEntry e;
  e.email_subject = subject;
  e.email_id = "id-" + subject;
  e.conversation_id = "conv-" + subject;
  e.entry_id = e.conversation_id;
  e.date = "2026-03-05";
  e.start_time = "2026-03-05T08:29:30Z";
  e.captured_at = "2026-03-05T08:30:00Z";
  e.sent_on = "2026-03-05T08:30:00Z";
  e.second_duration = 30;
  e.duration = 0.1;
  e.from_sent_inbox = true;
  e.sender = {"Ann Lee", "ann@example.com"};
  return e.to_json();
}

Json meeting_record() {
  MeetingProps m;
  m.entry_id = "mtg-1";
  m.meeting_id = "mtg-1";
  m.date = "2026-03-05";
  m.meeting_subject = "Review";
  m.start_time = "2026-03-05T10:00:00Z";
  m.end_time = "2026-03-05T10:30:00Z";
  m.second_duration = 1800;
  m.duration = 0.5;
  m.process_name = "ms-teams.exe";
  m.captured_at = std::nullopt;
  return m.to_json();
}

class OutlookTrackerTest : public ::testing::Test {
 protected:
  OutlookTracker make_tracker() {
    return OutlookTracker(
        {"OUTLOOK.EXE", 77, AppName::OUTLOOK},
        TrackerServices{&clock, std::chrono::milliseconds(1), nullptr, &broker, &log}, delivery);
  }
  Json queue_records() {
    std::ifstream in(queue.path(), std::ios::binary);
    return in ? Json::parse(in) : Json();
  }

  test::TempDir dir;
  test::ScriptedHttpServer server;
  FakeClock clock;
  RecordingLogger log;
  test::FixedTokens tokens{"tok-7"};
  Request requests{tokens, clock, log};
  OfflineQueue queue{dir.path() / "offline_queue.json", clock, log};
  bool signed_in = true;
  SweptRecordDelivery delivery{
      requests, queue, [this] { return signed_in; },
      [this]() -> std::optional<std::string> { return server.base_url(); }};
  ScriptedBroker broker;
};

TEST_F(OutlookTrackerTest, EntryPerConversationAndThreeRequestsPerSample) {
  broker.answers["get_content"] = OutputQSuccess(
      R"({"email_subject": "Budget", "conversation_id": "c-1", "email_id": "e-1", "folder": "Inbox"})");
  OutlookTracker tracker = make_tracker();
  OutlookEntry entry = tracker.create_entry("2026-03-02T09:15:00Z");
  EXPECT_EQ(entry.entry_id, "c-1");
  EXPECT_EQ(entry.email_subject, "Budget");
  EXPECT_EQ(entry.folder, "Inbox");
  EXPECT_EQ(entry.process_name, "OUTLOOK.EXE");
  EXPECT_EQ(entry.start_time, "2026-03-02T09:15:00Z");
  EXPECT_THAT(broker.asked, ElementsAre("OUTLOOK.EXE get_content", "OUTLOOK.EXE get_sent_emails",
                                        "OUTLOOK.EXE get_calendar_events"));

  broker.answers["get_content"] = OutputQSuccess(R"({"email_subject": "No conversation"})");
  EXPECT_EQ(tracker.create_entry("2026-03-02T09:15:15Z").entry_id, "No conversation");
  broker.answers["get_content"] = OutputQError("busy");
  EXPECT_EQ(tracker.create_entry("2026-03-02T09:15:30Z").entry_id, "");
  broker.answers["get_content"] = OutputQSuccess("not json");
  OutlookEntry broken = tracker.create_entry("2026-03-02T09:15:45Z");
  EXPECT_EQ(broken.entry_id, "");
  EXPECT_EQ(broken.process_name, "OUTLOOK.EXE");
  EXPECT_EQ(log.count_starting("Error in create entry: "), 1u);
}

TEST_F(OutlookTrackerTest, OnlyAMoveToAnotherConversationClosesTheEntry) {
  OutlookTracker tracker = make_tracker();
  struct Case {
    const char* prev;
    const char* curr;
    bool change;
  } cases[] = {{"c-1", "c-2", true}, {"c-1", "c-1", false}, {"", "c-1", false}, {"c-1", "", true}};
  for (const auto& c : cases) {
    OutlookEntry prev(clock), curr(clock);
    prev.entry_id = c.prev;
    curr.entry_id = c.curr;
    EXPECT_EQ(tracker.significant_change(curr, prev), c.change) << c.prev << " -> " << c.curr;
  }
}

TEST_F(OutlookTrackerTest, EachSweptRecordIsPostedWithTheEventMembersAndTheHandlersHeaders) {
  broker.answers["get_sent_emails"] = OutputQSuccess(to_json_text(Json::array({sent_record("A")})));
  broker.answers["get_calendar_events"] =
      OutputQSuccess(to_json_text(Json::array({meeting_record()})));
  server.set_fallback({202, R"({"status": "accepted"})"});
  OutlookTracker tracker = make_tracker();
  tracker._get_sent_emails();
  tracker._get_calendar_events();

  const auto posted = server.requests("POST", kEndpoint);
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].header("Content-Type"), "application/vnd.api+json");
  const Json mail = Json::parse(posted[0].body);
  const Json mail_expected = AuthenticatedRequestHandler::_camel_dict(
      OutlookTracker::build_swept_event(sent_record("A"), false, mail["eventId"], "unused"));
  EXPECT_EQ(mail, mail_expected);
  EXPECT_EQ(mail["eventSourceKind"], "OUTLOOK.EXE");
  EXPECT_EQ(mail["eventSourceContext"], "A");
  EXPECT_EQ(mail["eventDate"], "2026-03-05");
  EXPECT_EQ(mail["capturedAt"], "2026-03-05T08:30:00Z");
  EXPECT_EQ(mail["endTime"], "2026-03-05T08:30:00Z");
  EXPECT_EQ(mail["duration"], 30);
  EXPECT_EQ(mail["rawPayload"]["fromSentInbox"], true);
  EXPECT_EQ(mail["rawPayload"]["sender"]["name"], "Ann Lee");
  EXPECT_FALSE(mail.contains("processName"));
  EXPECT_FALSE(mail.contains("date"));
  EXPECT_FALSE(mail.contains("secondDuration"));

  const Json meeting = Json::parse(posted[1].body);
  EXPECT_EQ(meeting["eventSourceKind"], "ms-teams.exe");
  EXPECT_EQ(meeting["eventSourceContext"], "Review");
  EXPECT_EQ(meeting["capturedAt"], "2026-03-05T10:30:00Z");
  EXPECT_EQ(meeting["endTime"], "2026-03-05T10:30:00Z");
  EXPECT_EQ(meeting["duration"], 1800);
  EXPECT_EQ(meeting["rawPayload"]["processName"], "ms-teams.exe");
  EXPECT_NE(meeting["eventId"], mail["eventId"]);
  EXPECT_TRUE(log.has(LogLevel::info, "Successfully logged 1 out of 1 sent emails"));
  EXPECT_TRUE(log.has(LogLevel::info, "Successfully logged 1 out of 1 Outlook events"));
  EXPECT_TRUE(log.has(LogLevel::debug, "Logging sent email (subject redacted)"));
}

TEST_F(OutlookTrackerTest, MissingMembersTakeTheirFallbacks) {
  const Json record = {{"entry_id", "conv"}, {"date", ""}, {"sent_on", "2026-03-05T08:30:00Z"}};
  const Json mail = OutlookTracker::build_swept_event(record, false, "id", "2026-03-06");
  EXPECT_EQ(mail["event_date"], "2026-03-06");
  EXPECT_EQ(mail["event_source_kind"], "OUTLOOK.EXE");
  EXPECT_EQ(mail["event_source_context"], "conv");
  EXPECT_EQ(mail["captured_at"], "2026-03-05T08:30:00Z");
  EXPECT_EQ(mail["duration"], 0);
  const Json meeting =
      OutlookTracker::build_swept_event({{"entry_id", "m"}}, true, "id", "2026-03-06");
  EXPECT_EQ(meeting["event_source_kind"], "OutlookCalendar.exe");
  EXPECT_EQ(meeting["event_source_context"], "m");
}

TEST_F(OutlookTrackerTest, AFailingSweepAnswerPostsNothing) {
  broker.answers["get_sent_emails"] = OutputQError("worker gone");
  broker.answers["get_calendar_events"] = OutputQSuccess("{\"not\": \"a list\"}");
  OutlookTracker tracker = make_tracker();
  tracker._get_sent_emails();
  tracker._get_calendar_events();
  EXPECT_THAT(server.requests(), IsEmpty());
  EXPECT_THAT(log.lines_at(LogLevel::error),
              ElementsAre("Error getting Outlook sent emails: worker gone",
                          "Error processing Outlook events: the sweep answer is not a list"));
}

// Failed posts: what a later try can cure waits in the queue; a refusal or a signed-out user's
// record does not.
TEST_F(OutlookTrackerTest, CurableFailuresQueueTheRecordAndRefusalsDropIt) {
  struct Case {
    const char* label;
    int status;
    bool signed_in;
    std::size_t queued;
  } cases[] = {{"server error", 503, true, 2},
               {"rate limited", 429, true, 2},
               {"refused", 400, true, 0},
               {"server error while signed out", 503, false, 0}};
  broker.answers["get_sent_emails"] =
      OutputQSuccess(to_json_text(Json::array({sent_record("A"), sent_record("B")})));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(queue.path());
    server.set_fallback({c.status, R"({"error": "x"})"});
    signed_in = c.signed_in;
    OutlookTracker tracker = make_tracker();
    tracker._get_sent_emails();
    const Json records = queue_records();
    EXPECT_EQ(records.is_array() ? records.size() : 0u, c.queued);
    if (c.queued) {
      EXPECT_EQ(records[0]["endpoint"], kEndpoint);
      EXPECT_EQ(records[0]["body"]["email_subject"], "A");
      EXPECT_EQ(records[0]["body"]["images"], Json::array());
      EXPECT_EQ(records[0]["id"], records[0]["body"]["event_id"]);
    }
    EXPECT_TRUE(log.has(LogLevel::info, "Successfully logged 0 out of 2 sent emails"));
  }
}

TEST(OutlookTrackerFactory, OutlookGetsItsTrackerOnlyWithTheSweptRecordDelivery) {
  test::StandinSession session;
  standin::StandinWindows windows{session.dir()};
  standin::StandinUiAutomation ui_automation{session.dir()};
  RecordingLogger log;
  FakeClock clock;
  test::FixedTokens tokens{"tok-7"};
  Request requests{tokens, clock, log};
  test::TempDir dir;
  OfflineQueue queue{dir.path() / "q.json", clock, log};
  SweptRecordDelivery delivery{requests, queue, {}, {}};
  TrackerEnvironment environment;
  environment.services.logger = &log;
  environment.windows = &windows;
  environment.ui_automation = &ui_automation;
  EXPECT_THROW(ApplicationTrackerFactory::create_tracker({"OUTLOOK.EXE", 5}, environment),
               std::invalid_argument);
  environment.swept_records = &delivery;
  auto tracker = ApplicationTrackerFactory::create_tracker({"OUTLOOK.EXE", 5}, environment);
  ASSERT_NE(std::dynamic_pointer_cast<OutlookTracker>(tracker), nullptr);
  EXPECT_EQ(tracker->name(), AppName::OUTLOOK);
}

}  // namespace
}  // namespace orvane
