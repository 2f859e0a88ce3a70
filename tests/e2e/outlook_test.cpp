// Outlook end to end: the Outlook tracker in this process samples the stand-in Outlook (with the
// stand-in mail library) through the real content worker; the conversation entry and every mail
// sent today and every single meeting of today reach the stand-in platform as the exact event
// bodies. With the platform down, the swept records wait in the queue file until a flush.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "app/queue_flush.h"
#include "app/trackers/outlook_tracker.h"
#include "e2e/office_e2e.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

// The worker reads its present time from the real clock, in this zone.
constexpr const char* kZone = "CET-1CEST,M3.5.0,M10.5.0/3";

class OutlookEndToEnd : public test::OfficeEndToEnd {
 protected:
  void SetUp() override {
    const auto today = std::chrono::floor<std::chrono::days>(local_wall_time(system_clock().now()));
    const auto at = [&](int minutes) {
      return Json{
          {"$datetime", AutoDateTime{today + std::chrono::minutes(minutes), {}}.iso_text()}};
    };
    sent_at_[0] = local_wall_to_utc(today + std::chrono::minutes(1));
    sent_at_[1] = local_wall_to_utc(today + std::chrono::minutes(2));
    meeting_start_ = local_wall_to_utc(today + std::chrono::minutes(3));
    meeting_end_ = local_wall_to_utc(today + std::chrono::minutes(33));
    Json sent = Json::array();
    for (int i = 0; i < 2; ++i) {
      const std::string n = std::to_string(i);
      sent.push_back({{"entry_id", "sent-" + n},
                      {"subject", "Report " + n},
                      {"conversation_id", "conv-" + n},
                      {"conversation_topic", "Report " + n},
                      {"sent_on", at(1 + i)},
                      {"body", "Caf\u00e9 numbers " + n},
                      {"sender", {{"name", "Ann Lee"}, {"smtp_address", "ann@example.com"}}},
                      {"recipients", {{{"type", 1}, {"name", "Bo"}, {"email_address", "bo@x"}}}},
                      {"attachments", {"q" + n + ".xlsx"}}});
    }
    Json response = {
        {"entry_id", "resp"}, {"class", 53}, {"subject", "Accepted"}, {"sent_on", at(4)}};
    sent.push_back(response);
    Json calendar =
        Json::array({{{"entry_id", "mtg"},
                      {"class", 26},
                      {"subject", "Weekly review"},
                      {"conversation_id", "conv-mtg"},
                      {"conversation_topic", "Weekly review"},
                      {"start", at(3)},
                      {"end", at(33)},
                      {"duration", 30},
                      {"location", "Microsoft Teams Meeting"},
                      {"meeting_status", 1},
                      {"response_status", 3},
                      {"organizer", "Ann Lee"},
                      {"required_attendees", "Bo; Cy"},
                      {"body", "Agenda \u2014 r\u00e9sum\u00e9"},
                      {"recipients", {{{"type", 1}, {"name", "Bo"}, {"smtp_address", "bo@x"}}}}},
                     {{"entry_id", "daily"},
                      {"class", 26},
                      {"subject", "Stand-up"},
                      {"start", at(5)},
                      {"end", at(20)},
                      {"duration", 15},
                      {"is_recurring", true}}});
    Json inbox = Json::array({{{"entry_id", "in-1"},
                               {"subject", "Question"},
                               {"conversation_id", "conv-in"},
                               {"sent_on", at(0)},
                               {"sender", {{"name", "Cy"}, {"smtp_address", "cy@x"}}}}});
    com.set_app(
        "Outlook.Application",
        {{"instances",
          {{{"id", "main"},
            {"profile", "Work"},
            {"active_window", {{"class", 34}, {"selection", {"in-1"}}}},
            {"folders",
             {{{"id", "inbox"}, {"name", "Inbox"}, {"default", 6}, {"items", inbox}},
              {{"id", "sent"}, {"name", "Sent Items"}, {"default", 5}, {"items", sent}},
              {{"id", "cal"}, {"name", "Calendar"}, {"default", 9}, {"items", calendar}}}}}}}});
    com.set_app("Redemption.RDOSession", {{"on_create", "active_instance"}});
  }

  SweptRecordDelivery delivery() {
    return SweptRecordDelivery{*requests, queue, [this] { return auth->is_authenticated(); },
                               [this] {
                                 return get_activity_gateway_url(
                                     std::optional<std::string>(platform.base_url()),
                                     auth->get_api_url(), GatewayHostMap{});
                               }};
  }

  // What the worker sends for sent mail `i` and for the meeting.
  Json sent_record(int i) const {
    const std::string n = std::to_string(i);
    OutlookEntry e;
    e.email_subject = "Report " + n;
    e.email_id = "sent-" + n;
    e.conversation_id = "conv-" + n;
    e.conversation_topic = "Report " + n;
    e.content = "Caf\u00e9 numbers " + n;
    e.sender = {"Ann Lee", "ann@example.com"};
    e.recipients = {{1, "Bo", "bo@x"}};
    e.folder = "Sent Items";
    e.sent_on = utc_stamp(sent_at_[i]);
    e.attachments = {"q" + n + ".xlsx"};
    e.from_sent_inbox = true;
    e.entry_id = "conv-" + n;
    e.date = utc_stamp(sent_at_[i]).substr(0, 10);
    e.start_time = utc_stamp(sent_at_[i] - 30s);
    e.captured_at = utc_stamp(sent_at_[i]);
    e.duration = 0.1;
    e.second_duration = 30;
    return e.to_json();
  }
  Json meeting_record() const {
    MeetingProps m;
    m.entry_id = "mtg";
    m.process_name = "ms-teams.exe";
    m.date = utc_stamp(meeting_end_).substr(0, 10);
    m.start_time = utc_stamp(meeting_start_);
    m.captured_at = std::nullopt;
    m.duration = 0.5;
    m.second_duration = 1800;
    m.end_time = utc_stamp(meeting_end_);
    m.content = "Agenda  resume";
    m.conversation_id = "conv-mtg";
    m.conversation_topic = "Weekly review";
    m.meeting_subject = "Weekly review";
    m.meeting_id = "mtg";
    m.organizer = "Ann Lee";
    m.required_attendees = "Bo; Cy";
    m.recipients = {{1, "Bo", "bo@x"}};
    m.location = "Microsoft Teams Meeting";
    m.meeting_status = 1;
    m.response_status = 3;
    return m.to_json();
  }
  static Json expected_swept(const Json& record, bool meeting, const Json& received) {
    return AuthenticatedRequestHandler::_camel_dict(OutlookTracker::build_swept_event(
        record, meeting, received.value("eventId", std::string()), "unused"));
  }
  // The stored events by entry id.
  std::map<std::string, Json> events_by_entry() {
    std::map<std::string, Json> out;
    for (const Json& stored : platform.events()) {
      EXPECT_FALSE(stored.value("duplicate", false)) << stored.dump();
      out[stored["event"]["entryId"].get<std::string>()] = stored["event"];
    }
    return out;
  }

  test::LocalZone zone{kZone};
  SysTime sent_at_[2];
  SysTime meeting_start_;
  SysTime meeting_end_;
};

TEST_F(OutlookEndToEnd, ConversationEntryAndEverySweptRecordReachThePlatform) {
  ComManager broker(log, owner, broker_options(30s));
  test::SteppingBroker stepping(broker, clock);
  SweptRecordDelivery swept = delivery();
  OutlookTracker tracker({"OUTLOOK.EXE", 4242, AppName::OUTLOOK}, services(stepping), swept);
  stepping.tracker = &tracker;
  stepping.samples = 9;  // three samples of three requests each
  run(tracker);
  broker.shutdown();

  std::map<std::string, Json> events = events_by_entry();
  ASSERT_EQ(events.size(), 4u) << platform.events().dump(2);
  for (int i = 0; i < 2; ++i) {
    const Json& mail = events.at("conv-" + std::to_string(i));
    EXPECT_EQ(mail, expected_swept(sent_record(i), false, mail)) << mail.dump(2);
    EXPECT_EQ(mail["eventSourceKind"], "OUTLOOK.EXE");
    EXPECT_EQ(mail["rawPayload"]["fromSentInbox"], true);
    EXPECT_EQ(mail["rawPayload"]["emailSubject"], "Report " + std::to_string(i));
  }
  const Json& meeting = events.at("mtg");
  EXPECT_EQ(meeting, expected_swept(meeting_record(), true, meeting)) << meeting.dump(2);
  EXPECT_EQ(meeting["eventSourceKind"], "ms-teams.exe");
  EXPECT_EQ(meeting["duration"], 1800);
  EXPECT_EQ(meeting["rawPayload"]["requiredAttendees"], "Bo; Cy");
  EXPECT_EQ(meeting["rawPayload"]["meetingStatus"], 1);

  // The conversation the user looked at, published when the tracker stopped.
  const Json& entry = events.at("conv-in");
  EXPECT_EQ(entry["eventSourceKind"], "OUTLOOK.EXE");
  EXPECT_EQ(entry["eventSourceContext"], "Question");
  EXPECT_EQ(entry["rawPayload"]["folder"]["S"], "Inbox");
  EXPECT_EQ(entry["rawPayload"]["sender"]["M"]["email"]["S"], "cy@x");

  EXPECT_EQ(log.count("Successfully logged 2 out of 2 sent emails"), 1u);
  EXPECT_EQ(log.count("Successfully logged 1 out of 1 Outlook events"), 1u);
}

TEST_F(OutlookEndToEnd, WithThePlatformDownTheSweptRecordsWaitInTheQueueFile) {
  ComManager broker(log, owner, broker_options(30s));
  SweptRecordDelivery swept = delivery();
  OutlookTracker tracker({"OUTLOOK.EXE", 4242, AppName::OUTLOOK}, services(broker), swept);
  platform.command("down refuse");
  tracker.create_entry("2026-03-02T09:15:00Z");
  broker.shutdown();

  Json stored;
  std::ifstream(queue.path()) >> stored;
  ASSERT_EQ(stored.size(), 3u) << stored.dump(2);
  EXPECT_EQ(log.count("Successfully logged 0 out of 2 sent emails"), 1u);
  EXPECT_EQ(log.count("Successfully logged 0 out of 1 Outlook events"), 1u);

  platform.command("up");
  OfflineQueueFlusher(queue, *requests).flush(delivery().gateway_url());
  OfflineQueueFlusher(queue, *requests).flush(delivery().gateway_url());
  std::map<std::string, Json> events = events_by_entry();
  ASSERT_EQ(platform.events().size(), 3u);
  for (int i = 0; i < 2; ++i) {
    const Json& mail = events.at("conv-" + std::to_string(i));
    // Re-sent as queued: the same body with an empty images list.
    Json expected = expected_swept(sent_record(i), false, mail);
    expected["images"] = Json::array();
    EXPECT_EQ(mail, expected) << mail.dump(2);
  }
  EXPECT_EQ(events.at("mtg")["rawPayload"]["meetingSubject"], "Weekly review");
}

}  // namespace
}  // namespace orvane
