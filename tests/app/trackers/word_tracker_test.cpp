#include "app/trackers/word_tracker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>

#include "support/fake_clock.h"
#include "support/recording_logger.h"

namespace orvane {
namespace {

// Answers each content request with the next scripted response.
class ScriptedBroker final : public ContentBroker {
 public:
  OutputQDict send_request(AppName app, const std::string& action, const Json&) override {
    requests.emplace_back(app, action);
    if (answers.empty()) return OutputQError("nothing scripted");
    OutputQDict next = answers.front();
    answers.pop_front();
    return next;
  }
  std::deque<OutputQDict> answers;
  std::vector<std::pair<AppName, std::string>> requests;
};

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
  void answer(const WordProps& props) {
    broker.answers.push_back(OutputQSuccess(to_json_text(props.to_json())));
  }

  test::FakeClock clock;
  test::RecordingLogger log;
  ScriptedBroker broker;
};

TEST_F(WordTrackerTest, ChangeRule) {
  struct Case {
    const char* prev;
    const char* curr;
    bool significant;
    const char* prev_path_after;
    const char* curr_path_after;
  };
  const Case cases[] = {
      {"C:\\Docs\\a.docx", "C:\\Docs\\a.docx", false, "C:\\Docs\\a.docx", "C:\\Docs\\a.docx"},
      {"Document1", "C:\\Docs\\a.docx", false, "C:\\Docs\\a.docx", "C:\\Docs\\a.docx"},
      {"Document1", "", false, "Document1", "Document1"},
      {"", "Document2", false, "Document2", "Document2"},
      {"", "C:\\Docs\\a.docx", false, "C:\\Docs\\a.docx", "C:\\Docs\\a.docx"},
      {"C:\\Docs\\a.docx", "C:\\Docs\\b.docx", true, "C:\\Docs\\a.docx", "C:\\Docs\\b.docx"},
      {"Document1", "Document2", true, "Document1", "Document2"},
      {"C:\\Docs\\a.docx", "", true, "C:\\Docs\\a.docx", ""},
      // Only "Document" with a capital D is the unsaved placeholder.
      {"document1", "C:\\Docs\\a.docx", true, "document1", "C:\\Docs\\a.docx"},
  };
  WordTracker t = tracker();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.prev) + " -> " + c.curr);
    WordEntry prev = entry_at(c.prev, std::string("text of ") + c.prev);
    WordEntry curr = entry_at(c.curr, std::string("text of ") + c.curr);
    EXPECT_EQ(t.significant_change(curr, prev), c.significant);
    EXPECT_EQ(prev.doc_path, c.prev_path_after);
    EXPECT_EQ(curr.doc_path, c.curr_path_after);
    if (!c.significant && std::string(c.prev) != c.curr) {
      // The joined entry takes the other's content and, unchanged, its path as id.
      EXPECT_EQ(prev.content, curr.content);
      EXPECT_EQ(prev.entry_id, c.prev_path_after);
      EXPECT_EQ(curr.entry_id, c.curr_path_after);
    }
  }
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
    answer(props);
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
