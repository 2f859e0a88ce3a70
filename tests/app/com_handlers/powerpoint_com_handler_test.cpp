#include "app/com_handlers/powerpoint_com_handler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/entry.h"
#include "support/recording_logger.h"
#include "support/standin_com.h"

namespace orvane {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kPowerPoint = "PowerPoint.Application";

// A slide whose shapes are these texts (a text is a shape with a text frame holding it).
Json slide(const Json& shapes) {
  return Json{{"shapes", shapes}};
}

Json slides_numbered(int count) {
  Json slides = Json::array();
  for (int i = 1; i <= count; ++i) slides.push_back(slide({"Text of " + std::to_string(i)}));
  return slides;
}

Json deck() {
  const Json picture = {{"name", "Picture 3"}, {"has_text_frame", false}};
  const Json empty_box = {{"name", "TextBox 4"}, {"text", ""}};
  return Json{{"id", "deck"},
              {"full_name", "C:\\Slides\\Deck.pptx"},
              {"properties",
               {{"Title", "Quarterly review"},
                {"Creation Date", {{"$datetime", "2024-05-01T08:30:00+02:00"}}}}},
              {"slides", Json::array({slide({"Caf\u00e9 results", picture, empty_box,
                                             "Line one\rLine two\x0bsame paragraph"}),
                                      slide(Json::array({picture}))})}};
}

class PowerPointReaderTest : public ::testing::Test {
 protected:
  void set_powerpoint(const Json& presentations, const Json& instance_extra = Json::object()) {
    Json instance = {{"id", "p"}, {"presentations", presentations}};
    instance.update(instance_extra);
    session.set_app(kPowerPoint, Json{{"instances", Json::array({instance})}});
  }
  void update_deck(const std::function<void(Json&)>& change) {
    session.update_app(kPowerPoint,
                       [&](Json& s) { change(s["instances"][0]["presentations"][0]); });
  }
  std::optional<PowerpointProps> read() {
    ComApartment apartment(session.runtime());
    PowerPointComHandler reader(session.runtime(), log);
    std::optional<Json> json = reader.get_content();
    if (!json) return std::nullopt;
    return PowerpointProps::from_json(*json);
  }
  static std::vector<std::string> slide_texts(const PowerpointProps& props) {
    std::vector<std::string> texts;
    for (const Json& t : Json::parse(props.content)) texts.push_back(t);
    return texts;
  }
  std::vector<std::string> errors() const { return log.lines_at(LogLevel::error); }

  test::StandinComSession session;
  test::RecordingLogger log{"com_handler"};
};

TEST_F(PowerPointReaderTest, ReadsEveryFieldOfTheActivePresentation) {
  set_powerpoint(Json::array({deck()}));
  PowerpointProps props = read().value();
  EXPECT_EQ(props.doc_path, "C:\\Slides\\Deck.pptx");
  EXPECT_EQ(props.title, "Quarterly review");
  EXPECT_EQ(props.creation_date, "2024-05-01T08:30:00+02:00");
  EXPECT_EQ(props.slide_count, 2);
  // Compact JSON from the system's writer: separators ", ", non-ASCII and control characters
  // escaped; the picture and the empty text box add nothing; separators inside a text stay.
  EXPECT_EQ(props.content,
            "[\"Slide 1:\\nCaf\\u00e9 results\\nLine one\\rLine two\\u000bsame paragraph\\n\", "
            "\"Slide 2:\\n\"]");
  EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(PowerPointReaderTest, OnlyTheFirstTenSlidesAreRead) {
  Json d = deck();
  d["slides"] = slides_numbered(25);
  set_powerpoint(Json::array({d}));
  PowerpointProps props = read().value();
  EXPECT_EQ(props.slide_count, 25);
  std::vector<std::string> texts = slide_texts(props);
  ASSERT_EQ(texts.size(), 10u);
  EXPECT_EQ(texts.front(), "Slide 1:\nText of 1\n");
  EXPECT_EQ(texts.back(), "Slide 10:\nText of 10\n");
}

TEST_F(PowerPointReaderTest, APresentationWithoutSlidesHasEmptyContent) {
  Json d = deck();
  d["slides"] = Json::array();
  set_powerpoint(Json::array({d}));
  PowerpointProps props = read().value();
  EXPECT_EQ(props.slide_count, 0);
  EXPECT_EQ(props.content, "");  // not "[]"
}

TEST_F(PowerPointReaderTest, TitleFallsBackToTheNameWithoutItsExtension) {
  struct Case {
    const char* full_name;
    const char* doc_path;
    const char* title;
  };
  const Case cases[] = {
      {"Presentation1", "Presentation1", "Presentation1"},
      {"https://contoso.sharepoint.com/sites/Sales/Shared Documents/Pitch.v2.pptx",
       "https://contoso.sharepoint.com/sites/Sales/Shared Documents/Pitch.v2.pptx", "Pitch.v2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.full_name);
    Json d = deck();
    d["full_name"] = c.full_name;
    d["properties"] = Json::object();  // no Title, no Creation Date
    set_powerpoint(Json::array({d}));
    PowerpointProps props = read().value();
    EXPECT_EQ(props.doc_path, c.doc_path);
    EXPECT_EQ(props.title, c.title);
    EXPECT_EQ(props.creation_date, "");
  }
  EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(PowerPointReaderTest, APartlyUnreadablePresentationStillGivesTheOtherFields) {
  Json d = deck();
  d["slides"] = slides_numbered(5);
  d["slides"][1]["faults"] = {{"Shapes", {{"fail", "slide 2 broken"}}}};
  d["slides"][3]["shapes"] = Json::array(
      {"fine", {{"text", "x"}, {"faults", {{"TextRange.Text", {{"fail", "text broken"}}}}}}});
  d["faults"] = {{"Presentation.FullName", {{"fail", "FullName broken"}}}};
  d["properties"]["Creation Date"] = {{"value", nullptr},
                                      {"faults", {{"Value", {{"fail", "date broken"}}}}}};
  set_powerpoint(Json::array({d}));
  PowerpointProps props = read().value();
  EXPECT_EQ(props.doc_path, "");
  EXPECT_EQ(props.title, "Quarterly review");  // read before the creation date
  EXPECT_EQ(props.creation_date, "");
  EXPECT_EQ(props.slide_count, 5);
  // The slides left out leave gaps; the others keep their own numbers.
  EXPECT_THAT(slide_texts(props), ElementsAre("Slide 1:\nText of 1\n", "Slide 3:\nText of 3\n",
                                              "Slide 5:\nText of 5\n"));
  EXPECT_THAT(errors(),
              ElementsAre("Error getting doc path of PowerPoint presentation: FullName broken",
                          "Error getting built in properties from PPT presentation: date broken",
                          "Error in processing 2 out of 5 slides in PPT presentation."));
}

TEST_F(PowerPointReaderTest, UnreadablePropertiesAndSlidesLeaveTheirFieldsEmpty) {
  Json d = deck();
  d["faults"] = {{"BuiltInDocumentProperties", {{"fail", "no props"}}},
                 {"Slides.Count", {{"fail", "no slides"}}}};
  set_powerpoint(Json::array({d}));
  PowerpointProps props = read().value();
  EXPECT_EQ(props.doc_path, "C:\\Slides\\Deck.pptx");
  EXPECT_EQ(props.title, "");
  EXPECT_EQ(props.slide_count, 0);
  EXPECT_EQ(props.content, "");
  EXPECT_THAT(errors(),
              ElementsAre("Error getting built in properties from PPT presentation: no props",
                          "Error reading PowerPoint presentation: no slides"));
}

TEST_F(PowerPointReaderTest, APresentationInProtectedViewIsReadThroughItsWindow) {
  Json d = deck();
  d["protected_view"] = true;
  set_powerpoint(Json::array({d}), {{"active_protected_view_window", "deck"}});
  EXPECT_EQ(read().value().doc_path, "C:\\Slides\\Deck.pptx");
  EXPECT_EQ(log.count("Protected PowerPoint presentation detected."), 1u);
  EXPECT_THAT(errors(), IsEmpty());

  // No window either: nothing, without an error.
  session.update_app(kPowerPoint,
                     [](Json& s) { s["instances"][0].erase("active_protected_view_window"); });
  EXPECT_EQ(read(), std::nullopt);
  EXPECT_THAT(errors(), IsEmpty());

  session.update_app(kPowerPoint, [](Json& s) {
    s["faults"] = {{"ActiveProtectedViewWindow", {{"fail", "pv broken"}}}};
  });
  EXPECT_EQ(read(), std::nullopt);
  EXPECT_THAT(errors(), ElementsAre("Error reading content from PowerPoint.Application: Error "
                                    "getting active PowerPoint presentation: "
                                    "Application.ActivePresentation : Invalid request.  There is "
                                    "no active presentation.; pv broken"));
}

TEST_F(PowerPointReaderTest, PowerPointNotRunningGivesNothing) {
  EXPECT_EQ(read(), std::nullopt);
  EXPECT_THAT(errors(), IsEmpty());
}

}  // namespace
}  // namespace orvane
