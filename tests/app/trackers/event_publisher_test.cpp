#include "app/trackers/event_publisher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "support/fake_clock.h"
#include "support/platform_fixture.h"
#include "utils/time_stamps.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::FakeClock;
using test::RefusingPort;
using test::ScriptedAnswer;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr const char* kEndpoint = "/activity-service/activity-events";

std::vector<std::string> keys(const Json& object) {
  std::vector<std::string> out;
  for (const auto& [k, v] : object.items()) out.push_back(k);
  return out;
}

// The same members in the same order, each with the same value; reports every member that
// differs by name.
void expect_same_members(const Json& actual, const Json& expected) {
  ASSERT_TRUE(actual.is_object());
  EXPECT_EQ(keys(actual), keys(expected));
  for (const auto& [name, value] : expected.items()) {
    const auto it = actual.find(name);
    if (it == actual.end()) continue;  // already reported by the key lists
    EXPECT_EQ(*it, value) << "member " << name;
  }
}

bool is_uuid4(const std::string& s) {
  return std::regex_match(
      s, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
}

class EventPublisherTest : public ::testing::Test, protected test::LoopbackPlatform {
 protected:
  EventPublisherTest() {
    ActivityEventPublisherOptions options;
    options.is_authenticated = [this] { return signed_in; };
    options.gateway_url = [this]() -> std::optional<std::string> { return gateway; };
    publisher = std::make_unique<ActivityEventPublisher>(requests, queue, clock, log, options);
  }

  // The only event the service received, as sent (camel-cased keys).
  Json sent_event() {
    const auto got = server.requests("POST", kEndpoint);
    EXPECT_EQ(got.size(), 1u);
    if (got.empty()) return Json();
    return Json::parse(got.back().body);
  }
  // The expected wire body: %DATE% is the entry's local date; %EVENT_ID% the id the event got.
  static Json expected(std::string text, const std::string& date, const Json& actual) {
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"%DATE%", date},
                                      {"%EVENT_ID%", actual.value("eventId", std::string())}}) {
      for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark))
        text.replace(at, mark.size(), value);
    }
    return Json::parse(text);
  }
  std::string date() const { return local_date(FakeClock::kDefaultStart); }

  test::AppDataFolder appdata;
  test::FixedTokens tokens{"tok-7"};
  Request requests{tokens, clock, log};
  OfflineQueue queue{appdata.queue_path(), clock, log};
  bool signed_in = true;
  std::optional<std::string> gateway = server.base_url();
  std::unique_ptr<ActivityEventPublisher> publisher;
};

WordEntry word_entry(const Clock& clock) {
  WordProps props;
  props.doc_path = "C:\\Work\\Brief.docx";
  props.content = "Dear Zoë";
  props.title = "Brief";
  props.creation_date = "2026-01-05T10:00:00Z";
  props.content_len = 8;
  props.page_count = 3;
  props.current_page = 2;
  props.first_page = 1;
  props.last_page = 2;
  WordEntry entry(props, clock);
  entry.entry_id = "c:\\work\\brief.docx";
  return entry;
}

TEST_F(EventPublisherTest, WordEntryClosedAfterTwentyMinutes) {
  server.script("POST", kEndpoint, {{202, R"({"status": "accepted"})"}});
  WordEntry entry = word_entry(clock);
  clock.advance(20min);
  publisher->publish(AppName::WORD, entry);

  // The entry itself was closed.
  EXPECT_EQ(entry.captured_at, "2026-03-02T09:35:00Z");
  EXPECT_EQ(entry.second_duration, 1200);
  EXPECT_DOUBLE_EQ(entry.duration, 0.4);

  const Json actual = sent_event();
  EXPECT_TRUE(is_uuid4(actual.value("eventId", "")));
  expect_same_members(actual, expected(R"({
    "docPath": "C:\\Work\\Brief.docx", "content": "Dear Zoë", "title": "Brief",
    "creationDate": "2026-01-05T10:00:00Z", "contentLen": 8, "pageCount": 3, "currentPage": 2,
    "headers": "", "footers": "", "firstPage": 1, "lastPage": 2,
    "schemaVersion": "1.0", "entryId": "c:\\work\\brief.docx", "processName": "WINWORD.EXE",
    "date": "%DATE%", "startTime": "2026-03-02T09:15:00Z", "capturedAt": "2026-03-02T09:35:00Z",
    "duration": 1200, "secondDuration": 1200, "originalLen": 0, "originalText": "",
    "eventId": "%EVENT_ID%", "eventSourceOrigin": "orvane-desktop",
    "eventSourceKind": "WINWORD.EXE", "eventSourceContext": "Brief.docx",
    "eventType": "screen-activity", "eventDate": "%DATE%", "endTime": "2026-03-02T09:35:00Z",
    "eventTimeType": "interval",
    "rawPayload": {
      "docPath": {"S": "C:\\Work\\Brief.docx"}, "content": {"S": "Dear Zoë"},
      "title": {"S": "Brief"}, "creationDate": {"S": "2026-01-05T10:00:00Z"},
      "contentLen": {"N": "8"}, "pageCount": {"N": "3"}, "currentPage": {"N": "2"},
      "headers": {"S": ""}, "footers": {"S": ""}, "firstPage": {"N": "1"}, "lastPage": {"N": "2"},
      "schemaVersion": {"S": "1.0"}, "entryId": {"S": "c:\\work\\brief.docx"},
      "processName": {"S": "WINWORD.EXE"}, "date": {"S": "%DATE%"},
      "startTime": {"S": "2026-03-02T09:15:00Z"}, "capturedAt": {"S": "2026-03-02T09:35:00Z"},
      "duration": {"N": "0.4"}, "secondDuration": {"N": "1200"},
      "originalLen": {"N": "0"}, "originalText": {"S": ""}
    }
  })",
                                       date(), actual));

  const auto request = server.requests("POST", kEndpoint).at(0);
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(request.header("Accept"), "application/json");
  EXPECT_EQ(request.header("Authorization"), "Bearer tok-7");
  // Non-ASCII travels as \u escapes.
  EXPECT_THAT(request.body, HasSubstr(R"("Dear Zo\u00eb")"));
  EXPECT_THAT(log.lines(), Contains("INFO Logging WINWORD.EXE entry"));
  EXPECT_FALSE(fs::exists(queue.path()));
}

PdfProps pdf_props() {
  PdfProps props;
  props.doc_path = "https://files.example.com/share/Contract.pdf";
  props.content = "Terms";
  props.title = "Contract";
  props.images = {DocImage{1, "iVBORw0KGgo=", 0.25}};
  props.page_count = 4;
  props.current_page = 1;
  props.metadata = Json{{"Author", "Ann"}};
  props.first_page = 1;
  props.last_page = 1;
  return props;
}

TEST_F(EventPublisherTest, PdfEntryCarriesItsImagesTwice) {
  server.script("POST", kEndpoint, {{200}});
  AdobeEntry entry(pdf_props(), clock);
  entry.entry_id = "https://files.example.com/share/contract.pdf";
  clock.advance(30s);
  publisher->publish(AppName::ADOBE, entry);

  const Json actual = sent_event();
  expect_same_members(actual, expected(R"({
    "docPath": "https://files.example.com/share/Contract.pdf", "content": "Terms",
    "title": "Contract", "creationDate": "",
    "images": [{"page": 1, "image": "iVBORw0KGgo=", "sizeMb": 0.25}],
    "pageCount": 4, "currentPage": 1, "metadata": {"Author": "Ann"}, "firstPage": 1,
    "lastPage": 1,
    "schemaVersion": "1.0", "entryId": "https://files.example.com/share/contract.pdf",
    "processName": "Acrobat.exe", "date": "%DATE%", "startTime": "2026-03-02T09:15:00Z",
    "capturedAt": "2026-03-02T09:15:30Z", "duration": 30, "secondDuration": 30,
    "eventId": "%EVENT_ID%", "eventSourceOrigin": "orvane-desktop",
    "eventSourceKind": "Acrobat.exe", "eventSourceContext": "Contract.pdf",
    "eventType": "screen-activity", "eventDate": "%DATE%", "endTime": "2026-03-02T09:15:30Z",
    "eventTimeType": "interval",
    "rawPayload": {
      "docPath": {"S": "https://files.example.com/share/Contract.pdf"},
      "content": {"S": "Terms"}, "title": {"S": "Contract"}, "creationDate": {"S": ""},
      "images": {"L": [{"M": {"page": {"N": "1"}, "image": {"S": "iVBORw0KGgo="},
                              "sizeMb": {"N": "0.25"}}}]},
      "pageCount": {"N": "4"}, "currentPage": {"N": "1"},
      "metadata": {"M": {"Author": {"S": "Ann"}}}, "firstPage": {"N": "1"},
      "lastPage": {"N": "1"},
      "schemaVersion": {"S": "1.0"}, "entryId": {"S": "https://files.example.com/share/contract.pdf"},
      "processName": {"S": "Acrobat.exe"}, "date": {"S": "%DATE%"},
      "startTime": {"S": "2026-03-02T09:15:00Z"}, "capturedAt": {"S": "2026-03-02T09:15:30Z"},
      "duration": {"N": "0.1"}, "secondDuration": {"N": "30"}
    }
  })",
                                       date(), actual));
}

TEST_F(EventPublisherTest, BrowserAndGenericEntries) {
  server.script("POST", kEndpoint, {{201}, {201}});
  BrowserEntry browser(BrowserProps{"https://example.com/a?b=1", "example.com", "Example", ""},
                       clock);
  browser.process_name = "chrome.exe";
  browser.entry_id = "example.com";
  clock.advance(6min + 1s);
  publisher->publish(AppName::CHROME, browser);

  GenericWindowEntry generic(GenericWindowProps{"notes.txt - Notepad", "Notepad"}, clock);
  generic.process_name = "Notepad.exe";
  generic.entry_id = "notepad.exe";
  clock.advance(45s);
  publisher->publish(AppName::GENERIC, generic);

  const auto got = server.requests("POST", kEndpoint);
  ASSERT_EQ(got.size(), 2u);
  const Json b = Json::parse(got[0].body);
  expect_same_members(b, expected(R"({
    "url": "https://example.com/a?b=1", "domain": "example.com", "pageTitle": "Example",
    "displayName": "", "schemaVersion": "1.0", "entryId": "example.com",
    "processName": "chrome.exe", "date": "%DATE%", "startTime": "2026-03-02T09:15:00Z",
    "capturedAt": "2026-03-02T09:21:01Z", "duration": 361, "secondDuration": 361,
    "eventId": "%EVENT_ID%", "eventSourceOrigin": "orvane-desktop",
    "eventSourceKind": "chrome.exe", "eventSourceContext": "example.com",
    "eventType": "screen-activity", "eventDate": "%DATE%", "endTime": "2026-03-02T09:21:01Z",
    "eventTimeType": "interval",
    "rawPayload": {
      "url": {"S": "https://example.com/a?b=1"}, "domain": {"S": "example.com"},
      "pageTitle": {"S": "Example"}, "displayName": {"S": ""}, "schemaVersion": {"S": "1.0"},
      "entryId": {"S": "example.com"}, "processName": {"S": "chrome.exe"},
      "date": {"S": "%DATE%"}, "startTime": {"S": "2026-03-02T09:15:00Z"},
      "capturedAt": {"S": "2026-03-02T09:21:01Z"}, "duration": {"N": "0.2"},
      "secondDuration": {"N": "361"}
    }
  })",
                                  date(), b));

  const Json g = Json::parse(got[1].body);
  expect_same_members(g, expected(R"({
    "windowTitle": "notes.txt - Notepad", "displayName": "Notepad", "schemaVersion": "1.0",
    "entryId": "notepad.exe", "processName": "Notepad.exe", "date": "%DATE%",
    "startTime": "2026-03-02T09:21:01Z", "capturedAt": "2026-03-02T09:21:46Z",
    "duration": 45, "secondDuration": 45,
    "eventId": "%EVENT_ID%", "eventSourceOrigin": "orvane-desktop",
    "eventSourceKind": "generic", "eventSourceContext": "Notepad",
    "eventType": "screen-activity", "eventDate": "%DATE%", "endTime": "2026-03-02T09:21:46Z",
    "eventTimeType": "interval",
    "rawPayload": {
      "windowTitle": {"S": "notes.txt - Notepad"}, "displayName": {"S": "Notepad"},
      "schemaVersion": {"S": "1.0"}, "entryId": {"S": "notepad.exe"},
      "processName": {"S": "Notepad.exe"}, "date": {"S": "%DATE%"},
      "startTime": {"S": "2026-03-02T09:21:01Z"}, "capturedAt": {"S": "2026-03-02T09:21:46Z"},
      "duration": {"N": "0.1"}, "secondDuration": {"N": "45"}
    }
  })",
                                  local_date(FakeClock::kDefaultStart + 6min + 1s), g));
  // Every event gets its own id.
  EXPECT_NE(b["eventId"], g["eventId"]);
}

struct ContextCase {
  std::string name;
  Json fields;
  std::string context;
};

TEST(EventSourceContext, Rules) {
  const std::vector<ContextCase> cases = {
      {"windows path", {{"doc_path", "C:\\Work\\Brief.docx"}, {"entry_id", "x"}}, "Brief.docx"},
      {"forward slashes", {{"doc_path", "C:/Work/Brief.docx"}}, "Brief.docx"},
      {"drive-relative", {{"doc_path", "D:Brief.docx"}}, "Brief.docx"},
      {"web address",
       {{"doc_path", "https://contoso.sharepoint.com/Shared/Plan.xlsx"}},
       "Plan.xlsx"},
      {"bare name", {{"doc_path", "Document1"}}, "Document1"},
      {"e-mail subject",
       {{"doc_path", ""}, {"email_subject", "Re: Plan"}, {"entry_id", "id"}},
       "Re: Plan"},
      {"display name", {{"display_name", "Notepad"}, {"entry_id", "notepad.exe"}}, "Notepad"},
      {"entry id", {{"display_name", ""}, {"entry_id", "example.com"}}, "example.com"},
      {"nothing", Json::object(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ActivityEventPublisher::event_source_context(c.fields), c.context);
  }
}

TEST_F(EventPublisherTest, PdfEntryFailingWith503IsQueuedWithoutImages) {
  server.script("POST", kEndpoint, {{503}, {503}, {503}});
  AdobeEntry entry(pdf_props(), clock);
  entry.entry_id = "https://files.example.com/share/contract.pdf";
  clock.advance(1min);
  publisher->publish(AppName::ADOBE, entry);

  EXPECT_EQ(server.requests().size(), 3u);
  const Json live = Json::parse(server.requests().back().body);
  const Json records = appdata.queue_records();
  ASSERT_EQ(records.size(), 1u);
  const Json& record = records[0];
  EXPECT_EQ(record["endpoint"], kEndpoint);
  EXPECT_EQ(record["method"], "POST");
  EXPECT_EQ(record["id"], live["eventId"]);
  const Json& body = record["body"];
  // Stored with the names as built, not camel-cased.
  EXPECT_EQ(body["event_id"], live["eventId"]);
  EXPECT_EQ(body["images"], Json::array());
  EXPECT_FALSE(body["raw_payload"].contains("images"));
  EXPECT_EQ(body["raw_payload"]["doc_path"], (Json{{"S", pdf_props().doc_path}}));
  // Apart from the images, the stored body is the live one.
  Json live_without_images = live;
  live_without_images["images"] = Json::array();
  live_without_images["rawPayload"].erase("images");
  EXPECT_EQ(AuthenticatedRequestHandler::_camel_dict(body), live_without_images);
  EXPECT_THAT(log.lines(),
              Contains("WARNING Queuing entry https://files.example.com/share/contract.pdf for "
                       "later sync"));
}

TEST_F(EventPublisherTest, WordEntryQueuedAfterANetworkFailureGainsEmptyImages) {
  RefusingPort refusing;
  gateway = refusing.base_url();
  WordEntry entry = word_entry(clock);
  clock.advance(5min);
  publisher->publish(AppName::WORD, entry);

  const Json records = appdata.queue_records();
  ASSERT_EQ(records.size(), 1u);
  const Json& body = records[0]["body"];
  const std::vector<std::string> names = keys(body);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.back(), "images");  // added after the event members
  EXPECT_EQ(body["images"], Json::array());
  EXPECT_FALSE(body["raw_payload"].contains("images"));
  EXPECT_EQ(body["duration"], 300);
  EXPECT_THAT(log.lines(), Contains("WARNING Queuing entry c:\\work\\brief.docx for later sync"));
}

struct OutcomeCase {
  std::string name;
  std::vector<ScriptedAnswer> answers;
  bool queued;
};

TEST_F(EventPublisherTest, QueueOrDrop) {
  const std::vector<OutcomeCase> cases = {
      {"500", {{500}, {500}, {500}}, true},           {"503", {{503}, {503}, {503}}, true},
      {"400", {{400, R"({"error": "bad"})"}}, false}, {"404", {{404}}, false},
      {"429", {{429}, {429}, {429}}, true},           {"401", {{401}, {401}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(queue.path());
    server.clear_requests();
    server.script("POST", kEndpoint, c.answers);
    GenericWindowEntry entry(GenericWindowProps{"t", "Notepad"}, clock);
    entry.process_name = "Notepad.exe";
    entry.entry_id = "notepad.exe";
    publisher->publish(AppName::GENERIC, entry);
    EXPECT_EQ(server.requests().size(), c.answers.size());
    if (c.queued) {
      EXPECT_EQ(appdata.queue_records().size(), 1u);
    } else {
      EXPECT_FALSE(fs::exists(queue.path()));
      EXPECT_THAT(log.lines(), Contains(HasSubstr("ERROR Non-retryable error in log_entry: "
                                                  "Request failed with status " +
                                                  c.name)));
    }
  }
}

TEST_F(EventPublisherTest, EntryIdLengthInCharacters) {
  server.set_fallback({202});
  for (const auto& [count, published] : {std::pair{1000, true}, std::pair{1001, false}}) {
    SCOPED_TRACE(count);
    server.clear_requests();
    GenericWindowEntry entry(GenericWindowProps{"t", ""}, clock);
    entry.process_name = "app.exe";
    entry.entry_id.clear();
    for (int i = 0; i < count; ++i) entry.entry_id += "é";  // two bytes each
    publisher->publish(AppName::GENERIC, entry);
    EXPECT_EQ(server.requests().size(), published ? 1u : 0u);
    if (!published) {
      EXPECT_THAT(log.lines(), Contains("ERROR entry_id too long: 1001 characters (max 1000)"));
      EXPECT_FALSE(entry.captured_at.has_value());
    }
  }
}

TEST_F(EventPublisherTest, RefusedEntries) {
  GenericWindowEntry no_id(GenericWindowProps{"t", "x"}, clock);
  no_id.process_name = "app.exe";
  publisher->publish(AppName::GENERIC, no_id);
  EXPECT_THAT(log.lines(), Contains("ERROR No entry ID - cannot log entry"));

  GenericWindowEntry no_process(GenericWindowProps{"t", "x"}, clock);
  no_process.entry_id = "app.exe";
  publisher->publish(AppName::GENERIC, no_process);
  EXPECT_THAT(log.lines(), Contains("ERROR Invalid process_name: "));

  EXPECT_THAT(server.requests(), IsEmpty());
  EXPECT_FALSE(no_id.captured_at.has_value());
  EXPECT_FALSE(no_process.captured_at.has_value());
}

TEST_F(EventPublisherTest, SignedOutNothingIsSentQueuedOrClosed) {
  signed_in = false;
  WordEntry entry = word_entry(clock);
  clock.advance(20min);
  publisher->publish(AppName::WORD, entry);
  EXPECT_THAT(server.requests(), IsEmpty());
  EXPECT_FALSE(fs::exists(queue.path()));
  EXPECT_FALSE(entry.captured_at.has_value());
  EXPECT_EQ(entry.second_duration, 0);
  EXPECT_EQ(entry.duration, 0);
  EXPECT_THAT(log.lines(), Contains("DEBUG Skipping log_entry — not authenticated"));
}

TEST_F(EventPublisherTest, OtherFailuresAreLoggedAndDropped) {
  // An unreadable start time: nothing is sent.
  GenericWindowEntry bad_start(GenericWindowProps{"t", "x"}, clock);
  bad_start.process_name = "app.exe";
  bad_start.entry_id = "app.exe";
  bad_start.start_time = "yesterday";
  publisher->publish(AppName::GENERIC, bad_start);
  EXPECT_THAT(server.requests(), IsEmpty());
  EXPECT_THAT(log.lines(), Contains(HasSubstr("ERROR Error in log_entry: ")));

  // A queue that cannot be written: the event is dropped, nothing escapes.
  server.script("POST", kEndpoint, {{503}, {503}, {503}});
  fs::remove_all(queue.path().parent_path());  // a file where the queue's folder should be
  std::ofstream(queue.path().parent_path()) << "x";
  GenericWindowEntry entry(GenericWindowProps{"t", "x"}, clock);
  entry.process_name = "app.exe";
  entry.entry_id = "app.exe";
  const auto errors_before = log.lines().size();
  EXPECT_NO_THROW(publisher->publish(AppName::GENERIC, entry));
  const auto lines = log.lines();
  EXPECT_THAT(std::vector<std::string>(lines.begin() + errors_before, lines.end()),
              Contains(HasSubstr("ERROR Error in log_entry: Offline queue: cannot write")));
  EXPECT_FALSE(fs::exists(queue.path()));
}

}  // namespace
}  // namespace orvane
