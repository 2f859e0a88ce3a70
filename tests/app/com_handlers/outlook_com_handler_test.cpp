#include "app/com_handlers/outlook_com_handler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>

#include "app/entry.h"
#include "support/fake_clock.h"
#include "support/recording_logger.h"
#include "support/scoped_env.h"
#include "support/standin_com.h"
#include "utils/time_stamps.h"

namespace orvane {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

constexpr const char* kOutlook = "Outlook.Application";
constexpr const char* kRedemption = "Redemption.RDOSession";
// Central European time: UTC+1, UTC+2 from the last Sunday of March to the last of October.
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";
constexpr const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";

SysTime utc(const char* iso) {
  return parse_iso8601(iso);
}

Json wall(const char* text) {
  return Json{{"$datetime", text}};
}

Json mail(const std::string& id, const std::string& subject, const char* sent_on) {
  return Json{
      {"entry_id", id},
      {"subject", subject},
      {"conversation_id", "conv-" + id},
      {"conversation_topic", subject},
      {"sent_on", wall(sent_on)},
      {"body", "Body of " + subject},
      {"sender", {{"name", "Ann Lee"}, {"smtp_address", "ann@example.com"}}},
      {"recipients", Json::array({{{"type", 1}, {"name", "Bo"}, {"smtp_address", "bo@example.com"}},
                                  {{"type", 2}, {"name", "Cy"}, {"address", "/o=ex/cn=cy"}}})},
      {"attachments", Json::array({"a.pdf", "b.docx"})}};
}

Json meeting(const std::string& id, const char* start, const char* end, int minutes,
             const std::string& location = "Room 1") {
  return Json{{"entry_id", id},
              {"class", 26},
              {"subject", "Meeting " + id},
              {"start", wall(start)},
              {"end", wall(end)},
              {"duration", minutes},
              {"location", location},
              {"meeting_status", 1},
              {"response_status", 3},
              {"organizer", "Ann Lee"},
              {"sender", {{"name", "Ann Lee"}, {"smtp_address", "ann@example.com"}}},
              {"required_attendees", "Bo"},
              {"body", "Caf\u00e9 \u2014 \u65e5\u672c agenda\r\n1. items"}};
}

class OutlookReaderTest : public ::testing::Test {
 protected:
  // Outlook with the given active window and folders; Redemption installed.
  void set_outlook(const Json& window, const Json& folders) {
    Json instance = {{"id", "main"}, {"profile", "Work"}, {"folders", folders}};
    if (!window.is_null()) instance["active_window"] = window;
    com.set_app(kOutlook, Json{{"instances", Json::array({instance})}});
    // The library's session lives as long as the handler: its state is written once.
    if (com.app(kRedemption).is_null())
      com.set_app(kRedemption,
                  Json{{"on_create", "active_instance"}, {"instances", Json::array()}});
  }
  static Json folders(const Json& sent, const Json& calendar = Json::array(),
                      const Json& inbox = Json::array()) {
    return Json::array(
        {{{"id", "inbox"}, {"name", "Inbox"}, {"default", 6}, {"items", inbox}},
         {{"id", "sent"}, {"name", "Sent Items"}, {"default", 5}, {"items", sent}},
         {{"id", "cal"}, {"name", "Calendar"}, {"default", 9}, {"items", calendar}}});
  }
  std::optional<EmailProps> read() {
    std::optional<Json> json = handler.get_content();
    if (!json) return std::nullopt;
    return EmailProps::from_json(*json);
  }
  // Log lines from the last mark on.
  void mark() { mark_ = log.records().size(); }
  std::vector<std::string> lines_at(LogLevel level) const {
    std::vector<std::string> out;
    const auto records = log.records();
    for (std::size_t i = mark_; i < records.size(); ++i)
      if (records[i].level == level) out.push_back(records[i].message);
    return out;
  }
  std::vector<std::string> errors() const { return lines_at(LogLevel::error); }

  std::size_t mark_ = 0;
  test::LocalZone zone{kBerlin};
  test::StandinComSession com;
  ComApartment apartment{com.runtime()};
  test::RecordingLogger log{"com_handler"};
  // Thursday 2026-03-05 10:00 in Berlin.
  test::FakeClock clock{utc("2026-03-05T09:00:00Z")};
  OutlookComHandler handler{com.runtime(), log, clock};
};

TEST_F(OutlookReaderTest, ReadsTheSelectedMailThroughOutlookAndRedemption) {
  set_outlook({{"class", 34}, {"selection", {"m1", "m2"}}},
              folders(Json::array(), Json::array(),
                      Json::array({mail("m1", "Budget", "2026-03-05T09:00:00"),
                                   mail("m2", "Other", "2026-03-05T09:10:00")})));
  const EmailProps props = read().value();
  EXPECT_EQ(props.email_subject, "Budget");
  EXPECT_EQ(props.email_id, "m1");
  EXPECT_EQ(props.conversation_id, "conv-m1");
  EXPECT_EQ(props.conversation_topic, "Budget");
  EXPECT_EQ(props.content, "Body of Budget");
  EXPECT_EQ(props.sender, (Sender{"Ann Lee", "ann@example.com"}));
  EXPECT_THAT(props.recipients,
              ElementsAre(Recipient{1, "Bo", "bo@example.com"}, Recipient{2, "Cy", "/o=ex/cn=cy"}));
  EXPECT_EQ(props.folder, "Inbox");
  EXPECT_THAT(props.attachments, ElementsAre("a.pdf", "b.docx"));
  EXPECT_EQ(props.sent_on, "");
  EXPECT_FALSE(props.from_sent_inbox);
  EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(OutlookReaderTest, FindsTheItemOfEachKindOfWindow) {
  Json appointment = meeting("a1", "2026-03-05T11:00:00", "2026-03-05T11:30:00", 30);
  const Json items = Json::array({mail("m1", "Budget", "2026-03-05T09:00:00"),
                                  mail("reply", "RE: Budget", "2026-03-05T09:05:00"), appointment});
  struct Case {
    const char* name;
    Json window;
    std::optional<std::string> subject;  // absent: no content
    std::string error;                   // part of the logged error, when one is expected
  } cases[] = {
      {"inspector", {{"class", 35}, {"item", "m1"}}, "Budget", ""},
      {"inline reply first",
       {{"class", 34}, {"inline_response", "reply"}, {"selection", {"m1"}}},
       "RE: Budget",
       ""},
      {"selected appointment", {{"class", 34}, {"selection", {"a1"}}}, "Meeting a1", ""},
      {"empty explorer",
       {{"class", 34}, {"selection", Json::array()}},
       std::nullopt,
       "Error reading content from Outlook.Application: No email selected in explorer."},
      {"appointment window",
       {{"class", 35}, {"item", "a1"}},
       std::nullopt,
       "Current item class: 26"},
      {"inspector without item", {{"class", 35}}, std::nullopt, ""},
      {"other window", {{"class", 50}}, std::nullopt, "Active Outlook window has class: 50"},
      {"no window", nullptr, std::nullopt, "No active window detected in Outlook."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mark();
    set_outlook(c.window, folders(Json::array(), Json::array(), items));
    const std::optional<EmailProps> props = read();
    EXPECT_EQ(props ? std::optional(props->email_subject) : std::nullopt, c.subject);
    if (c.error.empty()) {
      EXPECT_THAT(errors(), IsEmpty());
    } else {
      ASSERT_THAT(errors(), SizeIs(1));
      EXPECT_THAT(errors()[0], HasSubstr(c.error));
    }
  }
}

TEST_F(OutlookReaderTest, NeverSavedMessageHasItsSubjectOnly) {
  Json draft = mail("", "Draft reply", "2026-03-05T09:00:00");
  draft["id"] = "new";
  set_outlook({{"class", 35}, {"item", "new"}}, Json::array({{{"id", "drafts"},
                                                              {"name", "Drafts"},
                                                              {"default", 16},
                                                              {"items", Json::array({draft})}}}));
  const EmailProps props = read().value();
  EXPECT_EQ(props.email_subject, "Draft reply");
  EXPECT_EQ(props.content, "");
  EXPECT_EQ(props.sender, Sender{});
  EXPECT_THAT(props.recipients, IsEmpty());
  EXPECT_EQ(props.folder, "Drafts");
  EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(OutlookReaderTest, CutsTheBodyAtTwentyThousandCharacters) {
  Json long_mail = mail("m1", "Long", "2026-03-05T09:00:00");
  // Two-byte characters: the cut counts characters, not bytes.
  std::string body;
  for (int i = 0; i < 20001; ++i) body += "\u00e9";
  long_mail["body"] = body;
  set_outlook({{"class", 35}, {"item", "m1"}}, folders(Json::array({long_mail})));
  EXPECT_EQ(read().value().content, body.substr(0, 2 * MAX_CONTENT_LENGTH));
}

TEST_F(OutlookReaderTest, SenderAddressFallsBackInOrder) {
  struct Case {
    Json sender;
    std::string email;
  } cases[] = {
      {{{"name", "A"}, {"smtp_address", "s@x"}, {"email_address", "e@x"}, {"address", "a"}}, "s@x"},
      {{{"name", "A"}, {"email_address", "e@x"}, {"address", "a"}}, "e@x"},
      {{{"name", "A"}, {"address", "/o=x/cn=a"}}, "/o=x/cn=a"},
  };
  for (const auto& c : cases) {
    Json m = mail("m1", "S", "2026-03-05T09:00:00");
    m["sender"] = c.sender;
    set_outlook({{"class", 35}, {"item", "m1"}}, folders(Json::array({m})));
    EXPECT_EQ(read().value().sender, (Sender{"A", c.email}));
  }
}

TEST_F(OutlookReaderTest, WithoutRedemptionOneSetUpErrorPerWorkerAndOutlookFieldsStillRead) {
  set_outlook({{"class", 35}, {"item", "m1"}},
              folders(Json::array({mail("m1", "Budget", "2026-03-05T09:00:00")})));
  com.remove_app(kRedemption);
  for (int i = 0; i < 3; ++i) {
    const EmailProps props = read().value();
    EXPECT_EQ(props.email_subject, "Budget");
    EXPECT_EQ(props.folder, "Sent Items");
    EXPECT_THAT(props.attachments, ElementsAre("a.pdf", "b.docx"));
    EXPECT_EQ(props.content, "");
    EXPECT_EQ(props.sender, Sender{});
    EXPECT_THAT(props.recipients, IsEmpty());
  }
  ASSERT_THAT(errors(), SizeIs(1));
  EXPECT_THAT(errors()[0], HasSubstr("Failed to initialize Redemption. Install from https://"));
  EXPECT_THAT(errors()[0], HasSubstr(". Error: Invalid class string"));
}

TEST_F(OutlookReaderTest, RedemptionReadFailuresLeaveTheirPartEmpty) {
  set_outlook({{"class", 35}, {"item", "m1"}},
              folders(Json::array({mail("m1", "Budget", "2026-03-05T09:00:00")})));
  com.update_app(kRedemption, [](Json& s) {
    s["faults"] = {{"RDOMail.Body", {{"fail", "MAPI_E_CALL_FAILED"}}},
                   {"RDORecipient.Name", {{"fail", "no name"}}}};
  });
  const EmailProps props = read().value();
  EXPECT_EQ(props.content, "");
  EXPECT_THAT(props.recipients, IsEmpty());
  EXPECT_EQ(props.sender.email, "ann@example.com");
  EXPECT_THAT(errors(), ElementsAre("Error getting email body via Redemption: MAPI_E_CALL_FAILED",
                                    "Failed to get recipients via Redemption: no name"));
}

TEST(OutlookCleanString, ReducesToAscii) {
  EXPECT_EQ(OutlookComHandler::_clean_string("Caf\u00e9 na\u00efve\u00a0\u65e5\u672c ok,\r\n."),
            "Cafe naive  ok,\r\n.");
}

TEST(OutlookEventDuration, RoundsUpToWholeTenths) {
  struct Case {
    long long seconds;
    double hours;
  } cases[] = {{0, 0.1}, {60, 0.1}, {360, 0.1}, {1800, 0.5}, {1860, 0.6}, {3600, 1.0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(get_event_duration(c.seconds), c.hours) << c.seconds;
}

// Wall-clock readings east and west of UTC, on ordinary days and across both changes of 2026.
TEST(OutlookLocalTime, ConvertsWallClockReadingsWithTheOffsetBeforeAChange) {
  struct Case {
    const char* zone;
    const char* wall;
    const char* utc;
  } cases[] = {
      {kBerlin, "2026-01-15T10:00:00", "2026-01-15T09:00:00Z"},
      {kBerlin, "2026-07-15T10:00:00", "2026-07-15T08:00:00Z"},
      {kBerlin, "2026-03-29T02:30:00", "2026-03-29T01:30:00Z"},  // skipped hour: CET applies
      {kBerlin, "2026-10-25T02:30:00", "2026-10-25T00:30:00Z"},  // repeated hour: CEST applies
      {kBerlin, "2026-10-25T03:30:00", "2026-10-25T02:30:00Z"},
      {kNewYork, "2026-01-15T10:00:00", "2026-01-15T15:00:00Z"},
      {kNewYork, "2026-03-08T02:30:00", "2026-03-08T07:30:00Z"},  // skipped hour: EST applies
      {kNewYork, "2026-11-01T01:30:00", "2026-11-01T05:30:00Z"},  // repeated hour: EDT applies
      {kNewYork, "2026-07-04T23:59:00", "2026-07-05T03:59:00Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.wall);
    test::LocalZone zone(c.zone);
    EXPECT_EQ(utc_stamp(OutlookComHandler::_com_datetime_to_utc(AutoDateTime::parse(c.wall))),
              c.utc);
  }
}

// ---- sweeps -----------------------------------------------------------------------------------

class OutlookSweepTest : public OutlookReaderTest {
 protected:
  // Binds Outlook, as the tracker's content request does before its sweeps.
  void bind() { handler.get_content(); }
  void set_sent_and_calendar(const Json& sent, const Json& calendar) {
    set_outlook({{"class", 34}, {"selection", Json::array()}}, folders(sent, calendar));
    bind();
    mark();
  }
  std::vector<std::string> subjects(const std::vector<OutlookEntry>& v) {
    std::vector<std::string> out;
    for (const auto& e : v) out.push_back(e.email_subject);
    return out;
  }
  std::vector<std::string> ids(const std::vector<MeetingProps>& v) {
    std::vector<std::string> out;
    for (const auto& m : v) out.push_back(m.entry_id);
    return out;
  }
};

TEST_F(OutlookSweepTest, SentMailRecordOfTodayOnly) {
  Json response = mail("r1", "Accepted: Review", "2026-03-05T08:30:00");
  response["class"] = 53;
  Json no_conversation = mail("m3", "Lone", "2026-03-05T09:40:00");
  no_conversation["conversation_id"] = "";
  set_sent_and_calendar(
      Json::array({mail("old", "Yesterday", "2026-03-04T23:59:00"),
                   mail("m1", "Budget", "2026-03-05T09:30:00"), response, no_conversation}),
      Json::array());
  const std::vector<OutlookEntry> sent = handler.get_sent_emails();
  ASSERT_THAT(subjects(sent), ElementsAre("Budget", "Lone"));
  const OutlookEntry& e = sent[0];
  EXPECT_EQ(e.entry_id, "conv-m1");
  EXPECT_EQ(sent[1].entry_id, "Lone");
  EXPECT_EQ(e.process_name, "OUTLOOK.EXE");
  EXPECT_EQ(e.date, "2026-03-05");
  EXPECT_EQ(e.start_time, "2026-03-05T08:29:30Z");
  EXPECT_EQ(e.captured_at, "2026-03-05T08:30:00Z");
  EXPECT_EQ(e.sent_on, "2026-03-05T08:30:00Z");
  EXPECT_EQ(e.second_duration, 30);
  EXPECT_DOUBLE_EQ(e.duration, 0.1);
  EXPECT_TRUE(e.from_sent_inbox);
  EXPECT_EQ(e.content, "Body of Budget");
  EXPECT_THAT(lines_at(LogLevel::info),
              ElementsAre("Sweeping Outlook sent inbox", "Got 3 email results"));
}

TEST_F(OutlookSweepTest, HourlyGateAndTwoMinuteOverlap) {
  set_sent_and_calendar(Json::array({mail("m1", "Early", "2026-03-05T09:30:00")}), Json::array());
  EXPECT_THAT(subjects(handler.get_sent_emails()), ElementsAre("Early"));
  // Sent after the first sweep began (10:00 local), one inside the 2-minute overlap.
  com.update_app(kOutlook, [](Json& s) {
    auto& items = s["instances"][0]["folders"][1]["items"];
    items.push_back(mail("m2", "Overlap", "2026-03-05T09:59:00"));
    items.push_back(mail("m3", "Later", "2026-03-05T10:20:00"));
  });
  clock.advance(std::chrono::minutes(59));
  mark();
  EXPECT_THAT(handler.get_sent_emails(), IsEmpty());
  EXPECT_THAT(lines_at(LogLevel::info), IsEmpty());  // Outlook not searched
  clock.advance(std::chrono::minutes(1));
  EXPECT_THAT(subjects(handler.get_sent_emails()), ElementsAre("Overlap", "Later"));
}

TEST_F(OutlookSweepTest, NothingBeforeOutlookIsBound) {
  set_outlook(nullptr, folders(Json::array({mail("m1", "Budget", "2026-03-05T09:30:00")})));
  EXPECT_THAT(handler.get_sent_emails(), IsEmpty());
  EXPECT_THAT(handler.get_calendar_events(), IsEmpty());
  EXPECT_THAT(lines_at(LogLevel::info), IsEmpty());
}

TEST_F(OutlookSweepTest, MailSentJustBeforeMidnightIsNotReportedAfterIt) {
  clock.set(utc("2026-03-05T22:50:00Z"));  // 23:50 local
  set_sent_and_calendar(Json::array(), Json::array());
  EXPECT_THAT(handler.get_sent_emails(), IsEmpty());
  com.update_app(kOutlook, [](Json& s) {
    s["instances"][0]["folders"][1]["items"].push_back(mail("m1", "Late", "2026-03-05T23:59:00"));
  });
  clock.advance(std::chrono::hours(1));  // 00:50 of the next day
  EXPECT_THAT(handler.get_sent_emails(), IsEmpty());
}

TEST_F(OutlookSweepTest, FailedSweepKeepsItsTimeSoTheNextSampleTriesAgain) {
  set_sent_and_calendar(Json::array({mail("m1", "Budget", "2026-03-05T09:30:00")}), Json::array());
  com.update_app(kOutlook, [](Json& s) { s["faults"] = {{"Items.Restrict", {{"fail", "busy"}}}}; });
  EXPECT_THAT(handler.get_sent_emails(), IsEmpty());
  EXPECT_THAT(handler.get_calendar_events(), IsEmpty());
  EXPECT_THAT(errors(), ElementsAre("Failed to sweep sent inbox: busy",
                                    "Error getting calendar items: busy"));
  com.update_app(kOutlook, [](Json& s) { s.erase("faults"); });
  EXPECT_THAT(subjects(handler.get_sent_emails()), ElementsAre("Budget"));
}

TEST_F(OutlookSweepTest, MeetingRecordsOfTheRestOfToday) {
  Json recurring = meeting("rec", "2026-03-05T12:00:00", "2026-03-05T12:30:00", 30);
  recurring["is_recurring"] = true;
  Json bare = meeting("bare", "2026-03-05T16:00:00", "2026-03-05T16:00:00", 0);
  bare["missing"] = {"MeetingStatus", "ResponseStatus", "LastModificationTime"};
  bare["last_modification_time"] = wall("2026-03-01T10:00:00");
  Json full = meeting("m1", "2026-03-05T11:00:00", "2026-03-05T11:31:00", 31);
  full["last_modification_time"] = wall("2026-03-01T10:00:00");
  full["attachments"] = {"agenda.pdf"};
  full["recipients"] = {{{"type", 1}, {"name", "Bo"}, {"smtp_address", "bo@example.com"}}};
  set_sent_and_calendar(
      Json::array(),
      Json::array({meeting("before", "2026-03-05T00:30:00", "2026-03-05T01:00:00", 30), full,
                   recurring, bare,
                   meeting("tomorrow", "2026-03-06T00:00:00", "2026-03-06T01:00:00", 60)}));
  const std::vector<MeetingProps> meetings = handler.get_calendar_events();
  // The first sweep's window is the whole day; recurring occurrences are never reported.
  ASSERT_THAT(ids(meetings), ElementsAre("before", "m1", "bare"));
  const MeetingProps& m = meetings[1];
  EXPECT_EQ(m.meeting_id, "m1");
  EXPECT_EQ(m.meeting_subject, "Meeting m1");
  EXPECT_EQ(m.date, "2026-03-05");
  EXPECT_EQ(m.start_time, "2026-03-05T10:00:00Z");
  EXPECT_EQ(m.end_time, "2026-03-05T10:31:00Z");
  EXPECT_EQ(m.second_duration, 31 * 60);
  EXPECT_DOUBLE_EQ(m.duration, 0.6);
  EXPECT_EQ(m.organizer, "Ann Lee");
  EXPECT_EQ(m.required_attendees, "Bo");
  EXPECT_EQ(m.optional_attendees, "");
  EXPECT_EQ(m.content, "Cafe   agenda\r\n1. items");
  EXPECT_THAT(m.recipients, ElementsAre(Recipient{1, "Bo", "bo@example.com"}));
  EXPECT_THAT(m.attachments, ElementsAre("agenda.pdf"));
  EXPECT_EQ(m.meeting_status, 1);
  EXPECT_EQ(m.response_status, 3);
  EXPECT_EQ(m.last_modification, "2026-03-01T09:00:00Z");
  EXPECT_EQ(m.process_name, "OutlookCalendar.exe");
  EXPECT_EQ(m.captured_at, std::nullopt);
  const MeetingProps& zero = meetings[2];
  EXPECT_EQ(zero.second_duration, 0);
  EXPECT_DOUBLE_EQ(zero.duration, 0.1);
  EXPECT_EQ(zero.meeting_status, -1);
  EXPECT_EQ(zero.response_status, -1);
  EXPECT_EQ(zero.last_modification, "");

  // An hour later the window starts at the first sweep's start minus two minutes (09:58).
  clock.advance(std::chrono::minutes(59));
  EXPECT_THAT(ids(handler.get_calendar_events()), IsEmpty());
  com.update_app(kOutlook, [](Json& s) {
    auto& items = s["instances"][0]["folders"][2]["items"];
    items.push_back(meeting("at958", "2026-03-05T09:58:00", "2026-03-05T10:30:00", 32));
    items.push_back(meeting("at957", "2026-03-05T09:57:00", "2026-03-05T10:30:00", 33));
  });
  clock.advance(std::chrono::minutes(1));
  EXPECT_THAT(ids(handler.get_calendar_events()), ElementsAre("m1", "bare", "at958"));
}

TEST_F(OutlookSweepTest, LocationPatternsInAnyCase) {
  struct Case {
    const char* location;
    const char* process;
  } cases[] = {
      {"https://ZOOM.US/j/123", "Zoom.exe"},
      {"Microsoft Teams Meeting", "ms-teams.exe"},
      {"Microsoft Teams Meeting; https://zoom.us/j/1", "Zoom.exe"},
      {"Board room", "OutlookCalendar.exe"},
  };
  Json calendar = Json::array();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Json m = meeting("m" + std::to_string(i), "2026-03-05T11:00:00", "2026-03-05T11:30:00", 30,
                     cases[i].location);
    m["body"] = "Join on zoom.us";  // the body never counts
    calendar.push_back(m);
  }
  set_sent_and_calendar(Json::array(), calendar);
  const std::vector<MeetingProps> meetings = handler.get_calendar_events();
  ASSERT_THAT(meetings, SizeIs(std::size(cases)));
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(meetings[i].process_name, cases[i].process) << cases[i].location;
}

TEST_F(OutlookSweepTest, MeetingEastOfUtcEndingEarlyTakesThePreviousUtcDay) {
  test::LocalZone tokyo("JST-9");
  clock.set(utc("2026-03-04T22:00:00Z"));  // 07:00 on 5 March in Tokyo
  set_sent_and_calendar(
      Json::array(),
      Json::array({meeting("m1", "2026-03-05T07:30:00", "2026-03-05T08:00:00", 30)}));
  const std::vector<MeetingProps> meetings = handler.get_calendar_events();
  ASSERT_THAT(meetings, SizeIs(1));
  EXPECT_EQ(meetings[0].date, "2026-03-04");
  EXPECT_EQ(meetings[0].end_time, "2026-03-04T23:00:00Z");
}

TEST_F(OutlookSweepTest, WithoutRedemptionMeetingsAndMailHaveNoLibraryParts) {
  set_sent_and_calendar(
      Json::array({mail("m1", "Budget", "2026-03-05T09:30:00")}),
      Json::array({meeting("a1", "2026-03-05T11:00:00", "2026-03-05T11:30:00", 30)}));
  com.remove_app(kRedemption);
  const auto sent = handler.get_sent_emails();
  const auto meetings = handler.get_calendar_events();
  ASSERT_THAT(sent, SizeIs(1));
  ASSERT_THAT(meetings, SizeIs(1));
  EXPECT_EQ(sent[0].content, "");
  EXPECT_EQ(sent[0].sender, Sender{});
  EXPECT_EQ(meetings[0].organizer, "");
  EXPECT_EQ(meetings[0].content, "");
  EXPECT_THAT(meetings[0].recipients, IsEmpty());
  EXPECT_EQ(meetings[0].meeting_subject, "Meeting a1");
}

TEST_F(OutlookSweepTest, WorkerActionsAnswerWithArrays) {
  set_sent_and_calendar(Json::array({mail("m1", "Budget", "2026-03-05T09:30:00")}), Json::array());
  const Json sent = handler.call("get_sent_emails", Json::object()).value();
  ASSERT_TRUE(sent.is_array());
  EXPECT_EQ(OutlookEntry::from_json(sent.at(0)).email_subject, "Budget");
  EXPECT_EQ(handler.call("get_calendar_events", Json::object()).value(), Json::array());
  EXPECT_THROW(handler.call("get_sent_emails", Json{{"x", 1}}), std::invalid_argument);
}

TEST(OutlookRestrictionTime, EnglishTwelveHourClock) {
  using namespace std::chrono;
  const local_days day = local_days(year{2026} / March / 5);
  EXPECT_EQ(OutlookComHandler::restriction_time(day), "05 Mar 2026 12:00 AM");
  EXPECT_EQ(OutlookComHandler::restriction_time(day + hours(9) + minutes(7)),
            "05 Mar 2026 09:07 AM");
  EXPECT_EQ(OutlookComHandler::restriction_time(day + hours(12) + minutes(30)),
            "05 Mar 2026 12:30 PM");
  EXPECT_EQ(OutlookComHandler::restriction_time(day + days(1) - seconds(1)),
            "05 Mar 2026 11:59 PM");
}

}  // namespace
}  // namespace orvane
