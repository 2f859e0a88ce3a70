#include "app/trackers/word_tracker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "support/document_change_cases.h"
#include "support/fake_clock.h"
#include "support/recording_logger.h"
#include "support/scripted_broker.h"

namespace orvane {
namespace {

WordEntry entry_at(const std::string& path, const std::string& content = "") {
  WordEntry e;
  e.doc_path = path;
  e.entry_id = path;
  e.content = content;
  e.content_len = static_cast<long long>(content.size());
  e.original_len = e.content_len;
  e.original_text = content;
  return e;
}

class WordTrackerTest : public ::testing::Test {
 protected:
  WordTracker tracker() {
    TrackerServices services;
    services.clock = &clock;
    services.broker = &broker;
    services.logger = &log;
    return WordTracker({"WINWORD.EXE", 77, AppName::WORD}, services);
  }
  test::FakeClock clock;
  test::RecordingLogger log;
  test::ScriptedBroker broker;
};

TEST_F(WordTrackerTest, ChangeRule) {
  std::vector<test::DocumentChangeCase> cases = test::shared_document_change_cases(
      "C:\\Docs\\a.docx", "C:\\Docs\\b.docx", "Document1", "Document2");
  // Only "Document" with a capital D is the unsaved placeholder.
  cases.push_back({"document1", "C:\\Docs\\a.docx", true, std::nullopt});
  WordTracker t = tracker();
  test::expect_document_change_rule(t, cases);
  EXPECT_EQ(log.count("prev_entry path is empty, setting prev_entry to curr_entry"), 3u);
}

TEST_F(WordTrackerTest, AnUnchangedEntryCarriesTheFirstContentForward) {
  WordTracker t = tracker();
  WordEntry first = entry_at("C:\\Docs\\a.docx", "first");
  WordEntry second = entry_at("C:\\Docs\\a.docx", "second version");
  ASSERT_FALSE(t.significant_change(second, first));
  EXPECT_EQ(second.original_text, "first");
  EXPECT_EQ(second.original_len, 5);
  EXPECT_EQ(second.content, "second version");

  // A previous sample without content passes nothing on.
  WordEntry empty = entry_at("C:\\Docs\\a.docx", "");
  WordEntry third = entry_at("C:\\Docs\\a.docx", "third");
  ASSERT_FALSE(t.significant_change(third, empty));
  EXPECT_EQ(third.original_text, "third");
}

TEST_F(WordTrackerTest, EntryIdsAndCopiedFields) {
  struct Case {
    const char* path;
    const char* creation_date;
    const char* title;
    const char* id;
  };
  const Case cases[] = {
      {"C:\\Docs\\Résumé.DOCX", "2024-05-01T08:30:00", "T", "c:\\docs\\résumé.docx"},
      {"Document1", "2024-05-01T08:30:00", "Document1", "2024-05-01T08:30:00"},
      {"Document1", "", "Document1", "Document1"},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    WordTracker t = tracker();
    WordProps props;
    props.doc_path = c.path;
    props.creation_date = c.creation_date;
    props.title = c.title;
    props.content = "abc";
    props.content_len = 40000;
    props.headers = "H";
    broker.answer(props);
    WordEntry e = t.create_entry("2026-03-02T09:15:00Z");
    EXPECT_EQ(e.entry_id, c.id);
    EXPECT_EQ(e.process_name, "WINWORD.EXE");
    EXPECT_EQ(e.start_time, "2026-03-02T09:15:00Z");
    EXPECT_EQ(e.original_len, 40000);
    EXPECT_EQ(e.original_text, "abc");
    EXPECT_EQ(e.headers, "H");
    EXPECT_EQ(e.first_page, 1);
    EXPECT_EQ(e.last_page, 1);
  }
  EXPECT_EQ(broker.requests.front(), std::make_pair(AppName::WORD, std::string("get_content")));
}

TEST_F(WordTrackerTest, AFailedOrUnreadableAnswerGivesAnEntryWithoutId) {
  WordTracker t = tracker();
  broker.answers.push_back(OutputQError("Unable to access Microsoft Office application."));
  WordEntry failed = t.create_entry("2026-03-02T09:15:00Z");
  EXPECT_EQ(failed.entry_id, "");
  EXPECT_EQ(failed.doc_path, "");

  broker.answers.push_back(OutputQSuccess(R"({"doc_path": "C:\\a.docx", "bogus": 1})"));
  WordEntry unreadable = t.create_entry("2026-03-02T09:16:00Z");
  EXPECT_EQ(unreadable.entry_id, "");
  EXPECT_EQ(unreadable.process_name, "WINWORD.EXE");
  EXPECT_EQ(unreadable.start_time, "2026-03-02T09:16:00Z");
  EXPECT_EQ(log.lines_at(LogLevel::error).back().rfind("Error creating Word entry: ", 0), 0u);
}

}  // namespace
}  // namespace orvane
