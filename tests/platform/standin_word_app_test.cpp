#include "platform/standin/apps/word_app.h"

#include <gtest/gtest.h>

#include "support/standin_com.h"

namespace orvane {
namespace {

class StandinWordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Json doc = {{"id", "d"},
                {"full_name", "C:\\Docs\\Memo.docx"},
                {"text", "a\u00e9\U0001F600b\r"},
                {"properties", {{"Title", "Memo"}, {"Number of Pages", 2}}},
                {"sections", Json::array({{{"headers", {"Top"}}}, Json::object()})}};
    Json pv = {{"id", "pv"}, {"full_name", "C:\\Mail\\attachment.docx"}, {"protected_view", true}};
    session.set_app("Word.Application",
                    {{"instances", Json::array({{{"id", "w"}, {"documents", {doc, pv}}}})}});
    app = session.runtime().get_active_object("Word.Application");
    doc_ = app.get("ActiveDocument").as_object();
  }

  test::StandinComSession session;
  ComApartment apartment{session.runtime()};
  AutoObject app;
  AutoObject doc_;
};

TEST_F(StandinWordTest, RangesSliceTheTextByUtf16Positions) {
  EXPECT_EQ(doc_.get("Content").get("End").as_int(), 6);  // a é (emoji: 2) b \r
  EXPECT_EQ(doc_.call("Range", {0, 2}).get("Text").as_text(), "a\u00e9");
  EXPECT_EQ(doc_.call("Range", {1, 4}).get("Text").as_text(), "\u00e9\U0001F600");
  // An end inside the surrogate pair leaves the half character out.
  EXPECT_EQ(doc_.call("Range", {0, 3}).get("Text").as_text(), "a\u00e9");
  EXPECT_EQ(doc_.call("Range", {4, 100}).get("Text").as_text(), "b\r");
  EXPECT_EQ(doc_.call("Range", {4, 100}).get("End").as_int(), 6);
}

TEST_F(StandinWordTest, SectionsHaveThreeHeadersAndFootersEach) {
  AutoValue sections = doc_.get("Sections");
  ASSERT_EQ(sections.get("Count").as_int(), 2);
  std::vector<std::string> texts;
  for (const AutoValue& h : sections.item({1}).get("Headers").enumerate())
    texts.push_back(h.get("Range").get("Text").as_text());
  EXPECT_EQ(texts, (std::vector<std::string>{"Top", "", ""}));
  EXPECT_EQ(sections.item({2}).get("Footers").get("Count").as_int(), 3);
  EXPECT_THROW(sections.item({3}), AutomationError);
}

TEST_F(StandinWordTest, PropertiesAreFoundByNameInAnyCase) {
  AutoValue props = doc_.get("BuiltInDocumentProperties");
  EXPECT_EQ(props.item({"Number of pages"}).get("Value").as_int(), 2);
  EXPECT_EQ(doc_.get("BuiltInDocumentProperties", {"title"}).get("Value").as_text(), "Memo");
  EXPECT_TRUE(props.item({"Creation Date"}).get("Value").is_empty());  // built in, no value
  EXPECT_THROW(props.item({"No such property"}), AutomationError);
}

TEST_F(StandinWordTest, ProtectedViewDocumentsLiveInTheirWindows) {
  EXPECT_EQ(app.get("Documents").get("Count").as_int(), 1);
  EXPECT_TRUE(app.get("ActiveProtectedViewWindow").is_empty());
  AutoValue windows = app.get("ProtectedViewWindows");
  ASSERT_EQ(windows.get("Count").as_int(), 1);
  EXPECT_EQ(windows.item({1}).get("Document").get("FullName").as_text(),
            "C:\\Mail\\attachment.docx");

  session.update_app("Word.Application", [](Json& s) {
    s["instances"][0]["active_protected_view_window"] = "pv";
    s["instances"][0]["active_document"] = nullptr;
  });
  EXPECT_TRUE(app.get("ActiveDocument").is_empty());
  EXPECT_EQ(app.get("ActiveProtectedViewWindow").get("Document").get("Name").as_text(),
            "attachment.docx");
}

TEST_F(StandinWordTest, FaultsApplyToTheMembersTheyName) {
  session.update_app("Word.Application", [](Json& s) {
    s["instances"][0]["documents"][0]["faults"] = {{"HeaderFooter.Range", {{"fail", "gone"}}}};
  });
  AutoValue header = doc_.get("Sections").item({1}).get("Headers").item({1});
  EXPECT_THROW(header.get("Range"), AutomationError);
  EXPECT_EQ(doc_.get("FullName").as_text(), "C:\\Docs\\Memo.docx");
}

}  // namespace
}  // namespace orvane
