#include "platform/standin/apps/powerpoint_app.h"

#include <gtest/gtest.h>

#include "support/standin_com.h"

namespace orvane {
namespace {

constexpr const char* kPowerPoint = "PowerPoint.Application";

class StandinPowerpointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Json deck = {{"id", "d"},
                 {"full_name", "https://contoso.sharepoint.com/sites/s/Shared Documents/Deck.pptx"},
                 {"properties", {{"Title", "Deck"}}},
                 {"slides", Json::array({{{"shapes",
                                           {"Title text",
                                            {{"name", "Picture 2"}, {"has_text_frame", false}},
                                            {{"name", "Box"}, {"text", ""}}}}},
                                         {{"shapes", {"Second"}}}})}};
    Json pv = {{"id", "pv"}, {"full_name", "C:\\Mail\\attachment.pptx"}, {"protected_view", true}};
    session.set_app(kPowerPoint,
                    {{"instances", Json::array({{{"id", "p"}, {"presentations", {deck, pv}}}})}});
    app = session.runtime().get_active_object(kPowerPoint);
    deck_ = app.get("ActivePresentation").as_object();
  }
  void update_deck(const std::function<void(Json&)>& change) {
    session.update_app(kPowerPoint,
                       [&](Json& s) { change(s["instances"][0]["presentations"][0]); });
  }

  test::StandinComSession session;
  ComApartment apartment{session.runtime()};
  AutoObject app;
  AutoObject deck_;
};

TEST_F(StandinPowerpointTest, ShapesAnswerInOrderWithPowerPointsTriStates) {
  EXPECT_EQ(app.get("Visible").as_int(), -1);
  EXPECT_EQ(deck_.get("Name").as_text(), "Deck.pptx");  // the last segment of the URL
  ASSERT_EQ(deck_.get("Slides").get("Count").as_int(), 2);
  std::vector<AutoValue> shapes = deck_.get("Slides").item({1}).get("Shapes").enumerate();
  ASSERT_EQ(shapes.size(), 3u);
  EXPECT_EQ(shapes[0].get("HasTextFrame").as_int(), -1);
  EXPECT_EQ(shapes[0].get("TextFrame").get("HasText").as_int(), -1);
  EXPECT_EQ(shapes[0].get("TextFrame").get("TextRange").get("Text").as_text(), "Title text");
  EXPECT_EQ(shapes[1].get("HasTextFrame").as_int(), 0);
  EXPECT_THROW(shapes[1].get("TextFrame"), AutomationError);  // a picture has no text frame
  EXPECT_EQ(shapes[2].get("TextFrame").get("HasText").as_int(), 0);
  EXPECT_EQ(deck_.get("Slides", {1}).get("Shapes").item({"Box"}).get("Name").as_text(), "Box");
  EXPECT_EQ(deck_.get("Slides").item({2}).get("SlideIndex").as_int(), 2);
  EXPECT_THROW(deck_.get("Slides").item({3}), AutomationError);
  EXPECT_EQ(deck_.get("BuiltInDocumentProperties", {"title"}).get("Value").as_text(), "Deck");
}

TEST_F(StandinPowerpointTest, FaultsApplyToTheirSlideOrShape) {
  const AutoValue first = deck_.get("Slides").item({1});
  const AutoValue second = deck_.get("Slides").item({2});
  update_deck([](Json& d) {
    d["slides"][0]["faults"] = {{"TextRange.Text", {{"fail", "slide 1 text"}}}};
    d["slides"][0]["shapes"][2]["faults"] = {{"HasText", {{"fail", "box"}}}};
  });
  EXPECT_THROW(first.get("Shapes").item({1}).get("TextFrame").get("TextRange").get("Text"),
               AutomationError);
  try {
    first.get("Shapes").item({3}).get("TextFrame").get("HasText");
    ADD_FAILURE() << "the shape's own fault applies";
  } catch (const AutomationError& e) {
    EXPECT_STREQ(e.what(), "box");
  }
  EXPECT_EQ(second.get("Shapes").item({1}).get("TextFrame").get("TextRange").get("Text").as_text(),
            "Second");

  update_deck([](Json& d) { d["slides"].erase(1); });  // the slide is deleted
  EXPECT_THROW(second.get("Shapes"), AutomationError);
}

TEST_F(StandinPowerpointTest, ProtectedViewPresentationsLiveInTheirWindows) {
  EXPECT_EQ(app.get("Presentations").get("Count").as_int(), 1);
  EXPECT_TRUE(app.get("ActiveProtectedViewWindow").is_empty());
  session.update_app(kPowerPoint, [](Json& s) {
    s["instances"][0]["active_protected_view_window"] = "pv";
    s["instances"][0]["active_presentation"] = nullptr;
  });
  EXPECT_THROW(app.get("ActivePresentation"), AutomationError);  // as PowerPoint: no active one
  EXPECT_EQ(app.get("ActiveProtectedViewWindow").get("Presentation").get("FullName").as_text(),
            "C:\\Mail\\attachment.pptx");
  EXPECT_EQ(session.runtime().running_object_names().size(), 2u);
}

}  // namespace
}  // namespace orvane
