#include "app/entry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/fake_clock.h"
#include "utils/json_text.h"
#include "utils/time_stamps.h"

namespace orvane {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using test::FakeClock;

std::vector<std::string> member_names(const Json& j) {
  std::vector<std::string> names;
  for (const auto& [key, value] : j.items()) names.push_back(key);
  return names;
}

const std::vector<std::string> kBaseNames = {"schema_version", "entry_id",       "process_name",
                                             "date",           "start_time",     "captured_at",
                                             "duration",       "second_duration"};

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ---- calculate_duration ----

struct DurationCase {
  long long elapsed;  // seconds from start to the close
  long long second_duration;
  double duration;
};

class CalculateDuration : public ::testing::TestWithParam<DurationCase> {};

TEST_P(CalculateDuration, CountsStartedSixMinuteUnits) {
  FakeClock clock;
  GenericWindowEntry entry(clock);
  ASSERT_EQ(entry.start_time, "2026-03-02T09:15:00Z");
  clock.advance(seconds(GetParam().elapsed));
  entry.calculate_duration(clock);
  EXPECT_EQ(entry.second_duration, GetParam().second_duration);
  EXPECT_DOUBLE_EQ(entry.duration, GetParam().duration);
  EXPECT_EQ(entry.captured_at, utc_stamp(clock.now()));
}

INSTANTIATE_TEST_SUITE_P(Table, CalculateDuration,
                         ::testing::Values(DurationCase{1, 1, 0.1}, DurationCase{359, 359, 0.1},
                                           DurationCase{360, 360, 0.1}, DurationCase{361, 361, 0.2},
                                           DurationCase{1200, 1200, 0.4},
                                           DurationCase{3600, 3600, 1.0},
                                           DurationCase{3601, 3601, 1.1},
                                           // A start equal to now, or later, gives nothing.
                                           DurationCase{0, 0, 0.0}, DurationCase{-30, 0, 0.0}));

TEST(CalculateDurationRules, DropsTheFractionalSecondOfNow) {
  FakeClock clock;
  WordEntry entry(clock);
  clock.advance(milliseconds(1999));
  entry.calculate_duration(clock);
  EXPECT_EQ(entry.second_duration, 1);
  EXPECT_EQ(entry.captured_at, "2026-03-02T09:15:01Z");

  // Within the start's own second nothing has passed yet.
  clock.set(FakeClock::kDefaultStart + milliseconds(100));
  WordEntry same(clock);
  clock.advance(milliseconds(800));
  same.calculate_duration(clock);
  EXPECT_EQ(same.second_duration, 0);
  EXPECT_EQ(same.duration, 0);
}

TEST(CalculateDurationRules, ReadsZonesAndTakesAZonelessStartAsUtc) {
  FakeClock clock;
  clock.advance(seconds(600));  // 09:25:00Z
  for (const char* start :
       {"2026-03-02T09:15:00", "2026-03-02T09:15:00Z", "2026-03-02T10:15:00+01:00"}) {
    SCOPED_TRACE(start);
    BrowserEntry entry(clock);
    entry.start_time = start;
    entry.calculate_duration(clock);
    EXPECT_EQ(entry.second_duration, 600);
    EXPECT_DOUBLE_EQ(entry.duration, 0.2);
  }
}

TEST(CalculateDurationRules, UnreadableStartFailsAndLeavesTheEntryOpen) {
  FakeClock clock;
  ExcelEntry entry(clock);
  entry.start_time = "yesterday";
  EXPECT_THROW(entry.calculate_duration(clock), std::invalid_argument);
  EXPECT_FALSE(entry.captured_at.has_value());
}

TEST(CalculateDurationRules, ZeroDurationIsWrittenAsAnInteger) {
  FakeClock clock;
  OutlookEntry entry(clock);
  EXPECT_TRUE(entry.to_json()["captured_at"].is_null());
  entry.calculate_duration(clock);
  Json zero = entry.to_json();
  EXPECT_TRUE(zero["duration"].is_number_integer());
  EXPECT_THAT(to_json_text(zero), ::testing::HasSubstr("\"duration\": 0, "));
  EXPECT_EQ(zero["captured_at"], "2026-03-02T09:15:00Z");

  entry.start_time = "2026-03-02T09:00:00Z";
  entry.calculate_duration(clock);
  Json some = entry.to_json();
  EXPECT_TRUE(some["duration"].is_number_float());
  EXPECT_THAT(to_json_text(some), ::testing::HasSubstr("\"duration\": 0.3, "));
}

// ---- saved rules ----

struct SavedCase {
  std::string doc_path;
  bool saved;
};

TEST(IsSaved, DocumentRuleOfWordAndPdf) {
  const std::vector<SavedCase> cases = {
      {"Document3", false},      {"C:\\Work\\Brief.docx", true},
      {"document3", true},       {"", false},
      {"Documents.docx", false}, {"https://x.sharepoint.com/Brief.docx", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc_path);
    WordEntry word;
    word.doc_path = c.doc_path;
    EXPECT_EQ(word.is_saved(), c.saved);
    AdobeEntry adobe;
    KofaxEntry kofax;
    FoxitEntry foxit;
    adobe.doc_path = kofax.doc_path = foxit.doc_path = c.doc_path;
    EXPECT_EQ(adobe.is_saved(), c.saved);
    EXPECT_EQ(kofax.is_saved(), c.saved);
    EXPECT_EQ(foxit.is_saved(), c.saved);
  }
}

TEST(IsSaved, DocumentRuleOfExcel) {
  const std::vector<SavedCase> cases = {{"Book1", false},
                                        {"book1", true},
                                        {"", false},
                                        {"C:\\Sheets\\Budget.xlsx", true},
                                        {"Document1", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc_path);
    ExcelEntry excel;
    excel.doc_path = c.doc_path;
    EXPECT_EQ(excel.is_saved(), c.saved);
  }
}

TEST(IsSaved, PresentationRule) {
  const std::vector<SavedCase> cases = {
      {"", false},
      {"Presentation1", false},
      {"Presentation1.pptx", false},
      {"Deck.pptx", false},
      {"C:\\Decks\\Deck.pptx", true},
      {"C:/Decks/Deck.pptx", true},
      {"\\\\server\\share\\Deck.pptx", true},
      {"https://contoso.sharepoint.com/sites/a/Deck.pptx", true},
      {"/home/deck.pptx", true},
      {"C:Deck.pptx", false},
      {"Decks\\Deck.pptx", false},
      {"http://intranet/Deck.pptx", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc_path);
    PowerpointEntry entry;
    entry.doc_path = c.doc_path;
    EXPECT_EQ(entry.is_saved(), c.saved);
  }
}

// ---- creation ----

struct KindCase {
  const char* kind;
  std::function<std::unique_ptr<BaseEntry>(const Clock&)> make;
  std::string process_name;
};

std::vector<KindCase> all_kinds() {
  return {
      {"WordEntry", [](const Clock& c) { return std::make_unique<WordEntry>(c); }, "WINWORD.EXE"},
      {"AdobeEntry", [](const Clock& c) { return std::make_unique<AdobeEntry>(c); }, "Acrobat.exe"},
      {"KofaxEntry", [](const Clock& c) { return std::make_unique<KofaxEntry>(c); },
       "PowerPDF.exe"},
      {"FoxitEntry", [](const Clock& c) { return std::make_unique<FoxitEntry>(c); },
       "FoxitPDFEditor.exe"},
      {"OutlookEntry", [](const Clock& c) { return std::make_unique<OutlookEntry>(c); },
       "OUTLOOK.EXE"},
      {"ExcelEntry", [](const Clock& c) { return std::make_unique<ExcelEntry>(c); }, "EXCEL.EXE"},
      {"PowerpointEntry", [](const Clock& c) { return std::make_unique<PowerpointEntry>(c); },
       "POWERPNT.EXE"},
      {"BrowserEntry", [](const Clock& c) { return std::make_unique<BrowserEntry>(c); }, ""},
      {"GenericWindowEntry", [](const Clock& c) { return std::make_unique<GenericWindowEntry>(c); },
       ""},
  };
}

TEST(EntryCreation, EveryKindStartsWithItsDefaults) {
  FakeClock clock;
  clock.advance(milliseconds(42750));
  for (const auto& k : all_kinds()) {
    SCOPED_TRACE(k.kind);
    std::unique_ptr<BaseEntry> entry = k.make(clock);
    EXPECT_EQ(entry->schema_version, "1.0");
    EXPECT_EQ(entry->entry_id, "");
    EXPECT_EQ(entry->process_name, k.process_name);
    EXPECT_EQ(entry->date, local_date(clock.now()));
    EXPECT_EQ(entry->start_time, "2026-03-02T09:15:42Z");
    EXPECT_FALSE(entry->captured_at.has_value());
    EXPECT_EQ(entry->duration, 0);
    EXPECT_EQ(entry->second_duration, 0);
    // The clone is the same entry of the same kind.
    std::unique_ptr<BaseEntry> copy = entry->clone();
    EXPECT_EQ(typeid(*copy), typeid(*entry));
    EXPECT_EQ(copy->to_json(), entry->to_json());
  }
}

TEST(EntryCreation, DefaultConstructorReadsTheSystemClock) {
  const auto before = std::chrono::floor<seconds>(std::chrono::system_clock::now());
  WordEntry entry;
  const auto after = std::chrono::system_clock::now();
  const SysTime start = parse_iso8601(entry.start_time);
  EXPECT_GE(start, before);
  EXPECT_LE(start, after);
}

TEST(EntryCreation, PropsRecordDefaults) {
  WordProps word;
  EXPECT_EQ(word.page_count, 1);
  EXPECT_EQ(word.current_page, 1);
  EXPECT_EQ(word.first_page, 0);
  PdfProps pdf;
  EXPECT_EQ(pdf.to_json(), Json::parse(R"({"doc_path": "", "content": "", "title": "",
      "creation_date": "", "images": [], "page_count": 1, "current_page": 1, "metadata": {},
      "first_page": 0, "last_page": 0})"));
  EXPECT_EQ(EmailProps{}.to_json()["sender"], Json::parse(R"({"name": "", "email": ""})"));
  EXPECT_EQ(EmailProps{}.to_json()["from_sent_inbox"], false);
}

TEST(EntryCreation, EntryFromPropsKeepsTheRecordAndThePreset) {
  FakeClock clock;
  WordProps props;
  props.doc_path = "C:\\Work\\Brief.docx";
  props.page_count = 7;
  WordEntry entry(props, clock);
  EXPECT_EQ(entry.doc_path, "C:\\Work\\Brief.docx");
  EXPECT_EQ(entry.page_count, 7);
  EXPECT_EQ(entry.process_name, "WINWORD.EXE");
  EXPECT_EQ(entry.start_time, "2026-03-02T09:15:00Z");
}

TEST(MeetingPropsJson, DefaultsPresetTheCalendarAndUnknownStatuses) {
  FakeClock clock;
  const Json j = MeetingProps(clock).to_json();
  EXPECT_EQ(
      member_names(j),
      concat(kBaseNames,
             {"end_time", "content", "conversation_id", "conversation_topic", "meeting_subject",
              "meeting_id", "attachments", "organizer", "required_attendees", "optional_attendees",
              "recipients", "location", "meeting_status", "response_status", "last_modification"}));
  EXPECT_EQ(j["process_name"], "OutlookCalendar.exe");
  EXPECT_EQ(j["meeting_status"], -1);
  EXPECT_EQ(j["response_status"], -1);
  EXPECT_TRUE(j["end_time"].is_null());
  EXPECT_TRUE(j["captured_at"].is_null());
  EXPECT_EQ(j["start_time"], "2026-03-02T09:15:00Z");
  EXPECT_EQ(j["attachments"], Json::array());
}

// ---- JSON form ----

TEST(EntryJson, MembersFollowTheKindsFieldOrder) {
  const std::vector<std::string> doc = {"doc_path", "content", "title", "creation_date"};
  EXPECT_EQ(member_names(WordEntry().to_json()),
            concat(concat(concat(doc, {"content_len", "page_count", "current_page", "headers",
                                       "footers", "first_page", "last_page"}),
                          kBaseNames),
                   {"original_len", "original_text"}));
  EXPECT_EQ(member_names(FoxitEntry().to_json()),
            concat(concat(doc, {"images", "page_count", "current_page", "metadata", "first_page",
                                "last_page"}),
                   kBaseNames));
  EXPECT_EQ(member_names(PowerpointEntry().to_json()),
            concat(concat(doc, {"slide_count"}), kBaseNames));
  EXPECT_EQ(member_names(ExcelEntry().to_json()), concat(doc, kBaseNames));
  EXPECT_EQ(member_names(OutlookEntry().to_json()),
            concat({"email_subject", "email_id", "conversation_id", "conversation_topic", "content",
                    "sender", "recipients", "folder", "sent_on", "attachments", "from_sent_inbox"},
                   kBaseNames));
  EXPECT_EQ(member_names(BrowserEntry().to_json()),
            concat({"url", "domain", "page_title", "display_name"}, kBaseNames));
  EXPECT_EQ(member_names(GenericWindowEntry().to_json()),
            concat({"window_title", "display_name"}, kBaseNames));
}

void fill_base(BaseEntry& e) {
  e.entry_id = "c:\\work\\brief.docx";
  e.process_name = "Custom.exe";
  e.date = "2026-03-01";
  e.start_time = "2026-03-01T08:00:00Z";
  e.captured_at = "2026-03-01T08:20:00Z";
  e.duration = 0.4;
  e.second_duration = 1200;
}

void fill_document(BaseDocument& d) {
  d.doc_path = "C:\\Work\\Brief.docx";
  d.content = "Dear Ms \xc3\x89lise,\nline two";
  d.title = "Brief";
  d.creation_date = "2025-12-24T10:00:00";
}

Recipient sample_recipient(int type, std::string name) {
  return Recipient{.type = type, .name = name, .email = name + "@example.com"};
}

AnyEntry filled_word() {
  WordEntry e;
  fill_document(e);
  e.content_len = 12345;
  e.page_count = 9;
  e.current_page = 4;
  e.headers = "HEAD";
  e.footers = "FOOT";
  e.first_page = 2;
  e.last_page = 5;
  fill_base(e);
  e.original_len = 12000;
  e.original_text = "before";
  return e;
}

template <class T>
AnyEntry filled_pdf() {
  T e;
  fill_document(e);
  e.images = {DocImage{.page = 1, .image = "iVBORw0KGgo=", .size_mb = 2.86102294921875e-06},
              DocImage{.page = 3, .image = "", .size_mb = 1.0}};
  e.page_count = 12;
  e.current_page = 3;
  e.metadata = Json::parse(R"({"Title": "Brief", "CreationDate": "2023-01-15T09:30:00",
                               "Author": "A"})");
  e.first_page = 1;
  e.last_page = 3;
  fill_base(e);
  return e;
}

AnyEntry filled_outlook() {
  OutlookEntry e;
  e.email_subject = "Re: brief";
  e.email_id = "00000000ABCD";
  e.conversation_id = "CONV1";
  e.conversation_topic = "brief";
  e.content = "Thanks";
  e.sender = Sender{.name = "Ann", .email = "ann@example.com"};
  e.recipients = {sample_recipient(1, "bob"), sample_recipient(2, "cy")};
  e.folder = "Sent Items";
  e.sent_on = "2026-03-01T07:59:00Z";
  e.attachments = {"a.pdf", "b.docx"};
  e.from_sent_inbox = true;
  fill_base(e);
  return e;
}

AnyEntry filled_excel() {
  ExcelEntry e;
  fill_document(e);
  fill_base(e);
  return e;
}

AnyEntry filled_powerpoint() {
  PowerpointEntry e;
  fill_document(e);
  e.slide_count = 14;
  fill_base(e);
  return e;
}

AnyEntry filled_browser() {
  BrowserEntry e;
  e.url = "https://example.com/a?b=c";
  e.domain = "example.com";
  e.page_title = "Example";
  e.display_name = "Example Inc";
  fill_base(e);
  return e;
}

AnyEntry filled_generic() {
  GenericWindowEntry e;
  e.window_title = "Untitled - Notepad";
  e.display_name = "Notepad";
  fill_base(e);
  return e;
}

TEST(EntryJson, EveryKindRoundTripsThroughItsJsonForm) {
  const std::vector<AnyEntry> entries = {filled_word(),
                                         filled_pdf<AdobeEntry>(),
                                         filled_pdf<KofaxEntry>(),
                                         filled_pdf<FoxitEntry>(),
                                         filled_outlook(),
                                         filled_excel(),
                                         filled_powerpoint(),
                                         filled_browser(),
                                         filled_generic()};
  for (const AnyEntry& any : entries) {
    std::visit(
        [](const auto& original) {
          using T = std::decay_t<decltype(original)>;
          SCOPED_TRACE(typeid(T).name());
          const Json j = original.to_json();
          const T back = T::from_json(j);
          EXPECT_EQ(back, original);
          // Also through the text the worker sends.
          EXPECT_EQ(T::from_json(Json::parse(to_json_text(j))), original);
          EXPECT_EQ(j["duration"], 0.4);
          EXPECT_EQ(j["process_name"], "Custom.exe");
        },
        any);
  }
}

TEST(EntryJson, PropsRecordsRoundTrip) {
  MeetingProps meeting;
  meeting.entry_id = "m1";
  meeting.end_time = "2026-03-02T10:00:00Z";
  meeting.content = "Agenda";
  meeting.meeting_subject = "Kick-off";
  meeting.attachments = {"agenda.docx"};
  meeting.recipients = {sample_recipient(1, "dee")};
  meeting.meeting_status = 1;
  meeting.response_status = 3;
  meeting.last_modification = "2026-03-01T12:00:00Z";
  EXPECT_EQ(MeetingProps::from_json(meeting.to_json()), meeting);

  WordProps word;
  fill_document(word);
  word.content_len = 5;
  EXPECT_EQ(WordProps::from_json(word.to_json()), word);
  BaseProps base;
  base.captured_at = "2026-03-02T09:15:00Z";
  EXPECT_EQ(BaseProps::from_json(base.to_json()), base);
}

TEST(EntryJson, MissingMembersKeepTheirDefaults) {
  const WordProps w = WordProps::from_json(Json::parse(R"({"doc_path": "Document1"})"));
  EXPECT_EQ(w.doc_path, "Document1");
  EXPECT_EQ(w.page_count, 1);
  EXPECT_EQ(w.current_page, 1);
  const MeetingProps m = MeetingProps::from_json(Json::object());
  EXPECT_EQ(m.process_name, "OutlookCalendar.exe");
  EXPECT_EQ(m.meeting_status, -1);
  const WordEntry e = WordEntry::from_json(Json::parse(R"({"duration": 0})"));
  EXPECT_EQ(e.process_name, "WINWORD.EXE");
  EXPECT_EQ(e.duration, 0);
}

TEST(EntryJson, UnknownMemberIsAnErrorNamingIt) {
  const Json bogus = Json::parse(R"({"bogus_member": 1})");
  const std::vector<std::function<void()>> readers = {
      [&] { WordProps::from_json(bogus); },          [&] { PdfProps::from_json(bogus); },
      [&] { ExcelProps::from_json(bogus); },         [&] { PowerpointProps::from_json(bogus); },
      [&] { EmailProps::from_json(bogus); },         [&] { BrowserProps::from_json(bogus); },
      [&] { GenericWindowProps::from_json(bogus); }, [&] { MeetingProps::from_json(bogus); },
      [&] { WordEntry::from_json(bogus); },          [&] { AdobeEntry::from_json(bogus); },
      [&] { KofaxEntry::from_json(bogus); },         [&] { FoxitEntry::from_json(bogus); },
      [&] { OutlookEntry::from_json(bogus); },       [&] { ExcelEntry::from_json(bogus); },
      [&] { PowerpointEntry::from_json(bogus); },    [&] { BrowserEntry::from_json(bogus); },
      [&] { GenericWindowEntry::from_json(bogus); }};
  for (std::size_t i = 0; i < readers.size(); ++i) {
    SCOPED_TRACE(i);
    try {
      readers[i]();
      ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr("bogus_member"));
    }
  }
  // A field of another record is unknown too, also inside nested records.
  EXPECT_THROW(ExcelProps::from_json(Json::parse(R"({"page_count": 2})")), std::invalid_argument);
  EXPECT_THROW(EmailProps::from_json(Json::parse(R"({"sender": {"name": "a", "type": 1}})")),
               std::invalid_argument);
}

TEST(EntryJson, WrongTypesAreErrors) {
  const std::vector<const char*> texts = {
      R"({"page_count": "3"})",        R"({"page_count": 2.5})", R"({"page_count": true})",
      R"({"doc_path": null})",         R"({"doc_path": 5})",     R"({"content_len": 1e3})",
      R"({"page_count": 99999999999})"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_THROW(WordProps::from_json(Json::parse(text)), std::invalid_argument);
  }
  EXPECT_THROW(WordProps::from_json(Json::array()), std::invalid_argument);
  EXPECT_THROW(WordEntry::from_json(Json::parse(R"({"captured_at": 5})")), std::invalid_argument);
  EXPECT_THROW(WordEntry::from_json(Json::parse(R"({"duration": "0.1"})")), std::invalid_argument);
  EXPECT_THROW(PdfProps::from_json(Json::parse(R"({"metadata": {"Pages": 3}})")),
               std::invalid_argument);
  EXPECT_THROW(PdfProps::from_json(Json::parse(R"({"images": {}})")), std::invalid_argument);
  EXPECT_THROW(EmailProps::from_json(Json::parse(R"({"attachments": [1]})")),
               std::invalid_argument);
  EXPECT_THROW(EmailProps::from_json(Json::parse(R"({"from_sent_inbox": 1})")),
               std::invalid_argument);
  EXPECT_THROW(EmailProps::from_json(Json::parse(R"({"recipients": [{"type": "To"}]})")),
               std::invalid_argument);
  // Nulls are accepted where a field may be null, and whole numbers where it is a real.
  EXPECT_EQ(WordEntry::from_json(Json::parse(R"({"captured_at": null})")).captured_at,
            std::nullopt);
  EXPECT_EQ(DocImage::from_json(Json::parse(R"({"size_mb": 2})")).size_mb, 2.0);
}

}  // namespace
}  // namespace orvane
