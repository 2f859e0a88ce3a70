#include "app/com_handlers/word_com_handler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/entry.h"
#include "support/recording_logger.h"
#include "support/standin_com.h"

namespace orvane {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kWord = "Word.Application";

Json memo() {
  return Json{{"id", "memo"},
              {"full_name", "C:\\Docs\\Memo.docx"},
              {"text", "Dear colleagues,\rthe budget is due.\r"},
              {"properties",
               {{"Title", "Budget memo"},
                {"Creation Date", {{"$datetime", "2024-05-01T08:30:00+02:00"}}},
                {"Number of Pages", 3}}},
              {"sections", Json::array({{{"headers", {"  ACME Ltd \r", "", ""}},
                                         {"footers", {"Page 1", "", "Draft"}}}})}};
}

class WordReaderTest : public ::testing::Test {
 protected:
  void set_word(const Json& documents, const Json& instance_extra = Json::object()) {
    Json instance = {{"id", "main"}, {"visible", true}, {"documents", documents}};
    instance.update(instance_extra);
    session.set_app(kWord, Json{{"instances", Json::array({instance})}});
  }
  void update_doc(const std::function<void(Json&)>& change) {
    session.update_app(kWord, [&](Json& s) { change(s["instances"][0]["documents"][0]); });
  }
  std::optional<WordProps> read() {
    ComApartment apartment(session.runtime());
    WordComHandler reader(session.runtime(), log);
    std::optional<Json> json = reader.get_content();
    if (!json) return std::nullopt;
    return WordProps::from_json(*json);
  }
  std::vector<std::string> errors() const { return log.lines_at(LogLevel::error); }

  test::StandinComSession session;
  test::RecordingLogger log{"com_handler"};
};

TEST_F(WordReaderTest, ReadsEveryFieldOfTheActiveDocument) {
  set_word(Json::array({memo()}));
  WordProps props = read().value();
  EXPECT_EQ(props.doc_path, "C:\\Docs\\Memo.docx");
  EXPECT_EQ(props.title, "Budget memo");
  EXPECT_EQ(props.creation_date, "2024-05-01T08:30:00+02:00");
  EXPECT_EQ(props.page_count, 3);
  EXPECT_EQ(props.content, "Dear colleagues,\rthe budget is due.\r");
  EXPECT_EQ(props.content_len, 36);
  // The primary header and two empty members; no folding of headers.
  EXPECT_EQ(props.headers, "ACME Ltd  ");
  EXPECT_EQ(props.footers, "Page 1  Draft");
  EXPECT_EQ(props.current_page, 1);
  EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(WordReaderTest, ALongDocumentReportsItsWholeLengthButOnlyItsFirstPositions) {
  Json doc = memo();
  // 25000 positions: "é" is one UTF-16 unit, the emoji two.
  std::string text = std::string(19998, 'a') + "é" + "\xF0\x9F\x98\x80" + std::string(4999, 'b');
  doc["text"] = text;
  set_word(Json::array({doc}));
  WordProps props = read().value();
  EXPECT_EQ(props.content_len, 19998 + 1 + 2 + 4999);
  // Positions 0..19999: the a's and the folded é; the emoji starts at 19999 and is cut.
  EXPECT_EQ(props.content, std::string(19998, 'a') + "e");
}

TEST_F(WordReaderTest, ContentIsFoldedToAscii) {
  Json doc = memo();
  doc["text"] = "Caf\u00e9 \u201cna\u00efve\u201d r\u00e9sum\u00e9\u2026\r\x07";
  doc["sections"] = Json::array({{{"headers", {"Caf\u00e9"}}}});
  set_word(Json::array({doc}));
  WordProps props = read().value();
  EXPECT_EQ(props.content, "Cafe naive resume...\r\x07");
  EXPECT_EQ(props.headers, "Caf\u00e9  ");
}

TEST_F(WordReaderTest, SectionsAreJoinedInOrder) {
  Json doc = memo();
  doc["sections"] = Json::array({{{"headers", {"One", "", ""}}}, {{"headers", {"", "Two", ""}}}});
  set_word(Json::array({doc}));
  EXPECT_EQ(read().value().headers, "One    Two ");
}

TEST_F(WordReaderTest, AnUnreadableCreationDateSkipsTheRestOfThePropertyStep) {
  Json doc = memo();
  doc["properties"]["Creation Date"] = {{"value", nullptr},
                                        {"faults", {{"Value", {{"fail", "Value unavailable"}}}}}};
  set_word(Json::array({doc}));
  WordProps props = read().value();
  EXPECT_EQ(props.creation_date, "");
  EXPECT_EQ(props.page_count, 1);
  EXPECT_EQ(props.title, "Memo");  // the name without its extension
  EXPECT_THAT(errors(), ElementsAre("[WORD-DIAG] _read: BuiltInDocumentProperties failed: "
                                    "Value unavailable"));
}

TEST_F(WordReaderTest, PropertiesWithoutValuesGiveTheDefaults) {
  Json doc = memo();
  doc["properties"] = Json::object();
  doc["name"] = "Memo.final.docx";
  set_word(Json::array({doc}));
  WordProps props = read().value();
  EXPECT_EQ(props.creation_date, "");
  EXPECT_EQ(props.page_count, 1);
  EXPECT_EQ(props.title, "Memo.final");
  EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(WordReaderTest, APartlyUnreadableDocumentStillGivesTheOtherFields) {
  Json doc = memo();
  doc["faults"] = {{"Document.FullName", {{"fail", "FullName broken"}}},
                   {"Range.Text", {{"fail", "Range broken"}}},
                   {"Sections", {{"fail", "Sections broken"}}}};
  doc["faults"]["BuiltInDocumentProperties"] = {{"fail", "Properties broken"}};
  // FullName fails, so the active document is found through nothing else: open it protected.
  set_word(Json::array(), {{"active_protected_view_window", "memo"}});
  doc["protected_view"] = true;
  update_doc([&](Json& d) { d = doc; });
  WordProps props = read().value();
  EXPECT_EQ(props.doc_path, "");
  EXPECT_EQ(props.title, "Memo");
  EXPECT_EQ(props.content, "");
  EXPECT_EQ(props.content_len, 0);
  EXPECT_EQ(props.headers, "");
  EXPECT_THAT(errors(),
              ElementsAre("[WORD-DIAG] _read: FullName failed: FullName broken",
                          "[WORD-DIAG] _read: BuiltInDocumentProperties failed: Properties broken",
                          "Error getting content from Word document: Range broken",
                          "Error getting headers/footers from Word document: Sections broken"));
}

TEST_F(WordReaderTest, ADocumentInProtectedViewIsReadThroughItsWindow) {
  Json doc = memo();
  doc["protected_view"] = true;
  for (Json extra : {Json{{"active_protected_view_window", "memo"}}, Json::object()}) {
    SCOPED_TRACE(extra.dump());
    set_word(Json::array({doc}), extra);  // without an active window: ProtectedViewWindows(1)
    EXPECT_EQ(read().value().doc_path, "C:\\Docs\\Memo.docx");
  }
}

TEST_F(WordReaderTest, NoDocumentFailsWithTheMessagesOfBothSearches) {
  set_word(Json::array());
  EXPECT_EQ(read(), std::nullopt);
  EXPECT_THAT(errors(), ElementsAre("Error reading content from Word.Application: No active Word "
                                    "document found: ActiveDocument returned None"));

  session.update_app(kWord, [](Json& s) {
    s["faults"] = {{"ProtectedViewWindows", {{"fail", "PV broken"}}}};
  });
  EXPECT_EQ(read(), std::nullopt);
  EXPECT_EQ(errors().back(),
            std::string("Error reading content from Word.Application: Error getting "
                        "active Word document: ActiveDocument returned None; PV broken"));
}

TEST_F(WordReaderTest, WordNotRunningGivesNothing) {
  EXPECT_EQ(read(), std::nullopt);
  EXPECT_THAT(errors(), IsEmpty());
}

}  // namespace
}  // namespace orvane
