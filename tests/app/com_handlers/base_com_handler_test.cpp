#include "app/com_handlers/base_com_handler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "support/recording_logger.h"
#include "support/standin_com.h"

namespace orvane {
namespace {

using test::doc_app_document;
using test::doc_app_instance;
using test::document_app;
using test::RecordingLogger;
using test::StandinComSession;

constexpr const char* kProg = "Orvane.DocTest";

// Counts what the handler asks of the runtime, and can make the active object come back empty.
class CountingRuntime final : public AutomationRuntime {
 public:
  explicit CountingRuntime(AutomationRuntime& inner) : inner_(inner) {}
  void initialize_apartment() override { inner_.initialize_apartment(); }
  void uninitialize_apartment() override { inner_.uninitialize_apartment(); }
  AutoObject get_active_object(const std::string& prog_id) override {
    ++active_calls;
    if (empty_active) return {};
    return inner_.get_active_object(prog_id);
  }
  AutoObject create_object(const std::string& prog_id) override {
    ++create_calls;
    return inner_.create_object(prog_id);
  }
  std::vector<std::string> running_object_names() override {
    ++table_walks;
    return inner_.running_object_names();
  }
  AutoObject bind_running_object(const std::string& display_name) override {
    bound.push_back(display_name);
    return inner_.bind_running_object(display_name);
  }

  int active_calls = 0;
  int create_calls = 0;
  int table_walks = 0;
  bool empty_active = false;
  std::vector<std::string> bound;

 private:
  AutomationRuntime& inner_;
};

// What a reader returns: a plain record in its JSON form.
struct TestDocProps {
  std::string doc_path;
  std::string title;
  std::string creation_date;
  std::int64_t content_len = 0;
  std::string content;
  std::string app_name;

  Json to_json() const {
    return Json{
        {"doc_path", doc_path},       {"title", title},     {"creation_date", creation_date},
        {"content_len", content_len}, {"content", content}, {"app_name", app_name}};
  }
};

// A reader over the generic document application, walking members the way the Office readers do.
class DocReader final : public BaseComHandler {
 public:
  DocReader(AutomationRuntime& runtime, Logger& log,
            std::set<std::string> extensions = {"docx", "txt"}, bool dispatch_fallback = false)
      : BaseComHandler(kProg, std::move(extensions), dispatch_fallback, runtime, log) {}

  using BaseComHandler::_find_visible_application;
  using BaseComHandler::application_object;

 protected:
  AutoObject _get_active_object() override {
    AutoValue doc = application_object.get("ActiveDocument");
    return doc.is_empty() ? AutoObject() : doc.as_object();
  }

  std::optional<Json> _read_active_object(const AutoObject& doc) override {
    TestDocProps p;
    p.doc_path = doc.get("FullName").as_text();
    AutoValue props = doc.get("Properties");
    AutoValue created = props.item({"Creation Date"}).get("Value");
    if (created.kind() == AutoValue::Kind::date_time)
      p.creation_date = created.as_date_time().iso_text();
    p.title = props.item({"Title"}).get("Value").as_text();
    if (p.title.empty()) p.title = doc.get("Name").as_text();
    p.content_len = doc.get("Content").get("End").as_int();
    p.content =
        doc.call("Range", {0, std::min<std::int64_t>(p.content_len, 10)}).get("Text").as_text();
    p.app_name = doc.get("Application").get("Name").as_text();
    return p.to_json();
  }
};

Json document(const std::string& full_name, const std::string& text = "Some text here") {
  Json d = doc_app_document(full_name, text);
  d["properties"] = {{"Title", ""}, {"Creation Date", nullptr}};
  return d;
}

Json instance(const std::string& id, bool visible, const Json& documents = Json::array()) {
  Json i = doc_app_instance(id, visible, documents);
  i["name"] = id;
  return i;
}

class BaseComHandlerTest : public ::testing::Test {
 protected:
  std::optional<std::string> doc_path(const std::optional<Json>& props) {
    if (!props) return std::nullopt;
    return (*props)["doc_path"].get<std::string>();
  }
  std::optional<std::string> app_of(const std::optional<Json>& props) {
    if (!props) return std::nullopt;
    return (*props)["app_name"].get<std::string>();
  }

  StandinComSession session;
  ComApartment apartment{session.runtime()};
  CountingRuntime runtime{session.runtime()};
  RecordingLogger log{"com_handler"};
  DocReader reader{runtime, log};
};

TEST_F(BaseComHandlerTest, GetContentReturnsTheReadersRecord) {
  Json d = document("C:\\Docs\\Memo.docx", "Dear colleagues, the meeting moves.");
  d["properties"] = {{"Title", "Meeting"},
                     {"Creation Date", {{"$datetime", "2024-05-01T08:30:00+02:00"}}}};
  session.set_app(kProg, document_app(Json::array({instance("main", true, Json::array({d}))})));

  auto props = reader.call("get_content", Json::object());
  ASSERT_TRUE(props);
  EXPECT_EQ(to_json_text(*props), to_json_text(Json{{"doc_path", "C:\\Docs\\Memo.docx"},
                                                    {"title", "Meeting"},
                                                    {"creation_date", "2024-05-01T08:30:00+02:00"},
                                                    {"content_len", 35},
                                                    {"content", "Dear colle"},
                                                    {"app_name", "main"}}));
  EXPECT_TRUE(log.records().empty());

  // The record's name comes from the document when the title is empty.
  session.update_app(
      kProg, [](Json& s) { s["instances"][0]["documents"][0]["properties"]["Title"] = ""; });
  EXPECT_EQ((*reader.get_content())["title"], "Memo.docx");
}

TEST_F(BaseComHandlerTest, CallKnowsOnlyGetContentAndItsArgument) {
  session.set_app(
      kProg,
      document_app(Json::array({instance("main", true, Json::array({document("C:\\a.docx")}))})));
  EXPECT_THROW(reader.call("get_sent_emails", Json::object()), std::invalid_argument);
  EXPECT_THROW(reader.call("get_content", Json{{"timeout", 3}}), std::invalid_argument);
  EXPECT_THROW(reader.call("get_content", Json{{"init_com", "yes"}}), std::invalid_argument);
  EXPECT_EQ(doc_path(reader.call("get_content", Json{{"init_com", false}})), "C:\\a.docx");
  EXPECT_EQ(runtime.active_calls, 1);  // no object yet: it attaches even without init_com
  EXPECT_EQ(doc_path(reader.call("get_content", Json{{"init_com", false}})), "C:\\a.docx");
  EXPECT_EQ(runtime.active_calls, 1);
}

TEST_F(BaseComHandlerTest, NothingToReadGivesNothingWithoutALogLine) {
  EXPECT_FALSE(reader.get_content());  // not installed
  session.set_app(kProg, document_app(Json::array()));
  EXPECT_FALSE(reader.get_content());  // not running
  session.set_app(kProg, document_app(Json::array({instance("main", true)})));
  EXPECT_FALSE(reader.get_content());  // no document
  EXPECT_TRUE(log.records().empty());
  EXPECT_EQ(runtime.create_calls, 0);
}

TEST_F(BaseComHandlerTest, InitComFalseKeepsTheCachedObject) {
  Json state =
      document_app(Json::array({instance("a", true, Json::array({document("C:\\a.docx")})),
                                instance("b", true, Json::array({document("C:\\b.docx")}))}));
  state["active_instance"] = "a";
  session.set_app(kProg, state);
  EXPECT_EQ(app_of(reader.get_content(true)), "a");

  session.update_app(kProg, [](Json& s) { s["active_instance"] = "b"; });
  EXPECT_EQ(app_of(reader.get_content(false)), "a");
  EXPECT_EQ(runtime.active_calls, 1);
  EXPECT_EQ(app_of(reader.get_content(true)), "b");
  EXPECT_EQ(runtime.active_calls, 2);
}

TEST_F(BaseComHandlerTest, FailedAttachLeavesThePreviousObjectButReturnsNothing) {
  Json state =
      document_app(Json::array({instance("a", true, Json::array({document("C:\\a.docx")}))}));
  session.set_app(kProg, state);
  ASSERT_TRUE(reader.get_content());

  state["faults"] = {{"GetActiveObject", {{"fail", "Operation unavailable"}}}};
  session.set_app(kProg, state);
  EXPECT_FALSE(reader.get_content(true));
  ASSERT_TRUE(reader.application_object);
  EXPECT_EQ(reader.application_object.get("Name").as_text(), "a");
  EXPECT_EQ(app_of(reader.get_content(false)), "a");
  EXPECT_TRUE(log.records().empty());
}

TEST_F(BaseComHandlerTest, VisibleInstanceIsUsedWithoutWalkingTheTable) {
  session.set_app(kProg,
                  document_app(Json::array(
                      {instance("seen", true, Json::array({document("C:\\seen.docx")})),
                       instance("other", true, Json::array({document("C:\\other.docx")}))})));
  EXPECT_EQ(doc_path(reader.get_content()), "C:\\seen.docx");
  EXPECT_EQ(runtime.table_walks, 0);
}

TEST_F(BaseComHandlerTest, HiddenInstanceGivesWayToAVisibleOneWithADocumentInTheTable) {
  // The hidden background instance registered first, so it is the active object; its own
  // document is in the table too, but its application is not visible.
  session.set_app(
      kProg, document_app(Json::array(
                 {instance("hidden", false, Json::array({document("C:\\sync\\bg.docx")})),
                  instance("visible", true, Json::array({document("C:\\Docs\\report.docx")}))})));
  EXPECT_EQ(doc_path(reader.get_content()), "C:\\Docs\\report.docx");
  EXPECT_EQ(reader.application_object.get("Name").as_text(), "visible");
  EXPECT_EQ(runtime.bound,
            (std::vector<std::string>{"C:\\sync\\bg.docx", "C:\\Docs\\report.docx"}));
}

// PowerPoint reports visibility as -1: a number counts by its truth, in both visibility tests.
TEST_F(BaseComHandlerTest, VisibilityReportedAsANumberCountsByItsTruth) {
  Json hidden = instance("hidden", false, Json::array({document("C:\\bg.docx")}));
  hidden["visible"] = 0;
  Json shown = instance("shown", true, Json::array({document("C:\\fg.docx")}));
  shown["visible"] = -1;

  session.set_app(kProg, document_app(Json::array({shown, hidden})));
  EXPECT_EQ(app_of(reader.get_content()), "shown");
  EXPECT_EQ(runtime.table_walks, 0);

  session.set_app(kProg, document_app(Json::array({hidden, shown})));
  EXPECT_EQ(app_of(reader.get_content()), "shown");
  EXPECT_EQ(runtime.table_walks, 1);
  EXPECT_TRUE(log.records().empty());
}

TEST_F(BaseComHandlerTest, OnlyDisplayNamesWithAListedExtensionAreBound) {
  struct Case {
    const char* display_name;
    bool matches;
  } cases[] = {
      {"C:\\Docs\\REPORT.DOCX", true},
      {"C:\\Docs\\report.Txt", true},
      {"https://tenant.example.com/Shared/report.docx?web=1", false},
      {"https://tenant.example.com/Shared/report.docx", true},
      {"C:\\Docs\\report", false},
      {"C:\\Docs.d\\report", false},
      {"C:\\Docs\\report.pdf", false},
      {"C:\\Docs\\report.", false},
  };
  for (const auto& c : cases) {
    Json visible_doc = document("C:\\Docs\\report.docx");
    visible_doc["rot_name"] = c.display_name;
    session.set_app(
        kProg,
        document_app(Json::array({instance("hidden", false, Json::array({document("C:\\bg.docx")})),
                                  instance("visible", true, Json::array({visible_doc}))})));
    runtime.bound.clear();
    EXPECT_EQ(app_of(reader.get_content()), c.matches ? "visible" : "hidden") << c.display_name;
    bool bound = std::count(runtime.bound.begin(), runtime.bound.end(), c.display_name) > 0;
    EXPECT_EQ(bound, c.matches) << c.display_name;
  }
  EXPECT_TRUE(log.records().empty());
}

TEST_F(BaseComHandlerTest, EntriesThatFailAreSkippedAndTheFirstMatchWins) {
  Json broken = document("C:\\one\\broken.docx");
  broken["faults"] = {{"BindToObject", {{"fail", "The object is not available"}}}};
  Json nameless = document("C:\\one\\nameless.docx");
  nameless["faults"] = {{"GetDisplayName", {{"fail", "no name"}}}};
  session.set_app(
      kProg, document_app(Json::array(
                 {instance("hidden", false, Json::array({document("C:\\bg.docx")})),
                  instance("one", true, Json::array({broken, nameless})),
                  instance("two", true, Json::array({document("C:\\two\\first.docx")})),
                  instance("three", true, Json::array({document("C:\\three\\later.docx")}))})));
  // A foreign entry that cannot be bound, ahead of everything else.
  session.set_rot({{"entries", Json::array({{{"display_name", "C:\\gone\\closed.docx"}}})}});

  EXPECT_EQ(app_of(reader.get_content()), "two");
  EXPECT_EQ(runtime.bound,
            (std::vector<std::string>{"C:\\gone\\closed.docx", "C:\\bg.docx",
                                      "C:\\one\\broken.docx", "C:\\two\\first.docx"}));
  EXPECT_TRUE(log.records().empty());

  // A document whose application cannot tell its visibility is skipped as well.
  session.update_app(kProg, [](Json& s) {
    s["instances"][2]["faults"] = {{"Application.Visible", {{"fail", "busy"}}}};
  });
  reader.get_content();
  EXPECT_EQ(reader.application_object.get("Name").as_text(), "three");
}

TEST_F(BaseComHandlerTest, HiddenInstanceStaysWhenNoVisibleOneHasADocument) {
  session.set_app(
      kProg,
      document_app(Json::array({instance("hidden", false, Json::array({document("C:\\bg.docx")})),
                                instance("empty", true)})));
  EXPECT_EQ(app_of(reader.get_content()), "hidden");
  EXPECT_EQ(runtime.table_walks, 1);
}

TEST_F(BaseComHandlerTest, FailuresOfTheVisibilityStepAreIgnored) {
  Json state = document_app(
      Json::array({instance("hidden", false, Json::array({document("C:\\bg.docx")})),
                   instance("visible", true, Json::array({document("C:\\fg.docx")}))}));
  state["instances"][0]["faults"] = {{"Application.Visible", {{"fail", "busy"}}}};
  session.set_app(kProg, state);
  EXPECT_EQ(app_of(reader.get_content()), "hidden");
  EXPECT_EQ(runtime.table_walks, 0);
  EXPECT_TRUE(log.records().empty());

  // A table that cannot be enumerated is logged, and the attached instance is used.
  state["instances"][0].erase("faults");
  session.set_app(kProg, state);
  session.set_rot({{"faults", {{"EnumRunning", {{"fail", "table unavailable"}}}}}});
  EXPECT_EQ(app_of(reader.get_content()), "hidden");
  ASSERT_EQ(log.records().size(), 1u);
  EXPECT_EQ(log.records()[0].level, LogLevel::error);
  EXPECT_EQ(log.records()[0].message,
            "ROT enumeration failed for Orvane.DocTest: table unavailable");
}

TEST_F(BaseComHandlerTest, WithoutExtensionsVisibilityIsNeverTested) {
  DocReader viewer(runtime, log, {});
  Json state =
      document_app(Json::array({instance("hidden", false, Json::array({document("C:\\bg.pdf")})),
                                instance("visible", true, Json::array({document("C:\\fg.pdf")}))}));
  state["faults"] = {{"Application.Visible", {{"fail", "must not be read"}}}};
  session.set_app(kProg, state);
  EXPECT_EQ(app_of(viewer.get_content()), "hidden");
  EXPECT_EQ(runtime.table_walks, 0);
  EXPECT_TRUE(log.records().empty());
}

TEST_F(BaseComHandlerTest, DispatchFallbackCreatesTheObjectFromTheProgId) {
  // Running but not registered as active, and creatable: a single-instance server hands out the
  // running instance.
  Json state =
      document_app(Json::array({instance("viewer", true, Json::array({document("C:\\a.txt")}))}));
  state["faults"] = {{"GetActiveObject", {{"fail", "Operation unavailable"}}}};
  state["on_create"] = "active_instance";
  session.set_app(kProg, state);

  EXPECT_FALSE(reader.get_content());
  EXPECT_EQ(runtime.create_calls, 0);

  DocReader acrobat(runtime, log, {}, true);
  EXPECT_EQ(doc_path(acrobat.get_content()), "C:\\a.txt");
  EXPECT_EQ(runtime.create_calls, 1);

  // An empty active object counts as a failed attach.
  session.update_app(kProg, [](Json& s) { s.erase("faults"); });
  runtime.empty_active = true;
  EXPECT_EQ(doc_path(acrobat.get_content()), "C:\\a.txt");
  EXPECT_EQ(runtime.create_calls, 2);
  EXPECT_FALSE(reader.get_content());

  // Creation failing as well gives nothing, silently.
  session.update_app(kProg, [](Json& s) {
    s["faults"] = {{"CoCreateInstance", {{"fail", "Server execution failed"}}}};
  });
  EXPECT_FALSE(acrobat.get_content());
  EXPECT_TRUE(log.records().empty());

  // Nothing running: the created instance is a new one, without a document yet.
  runtime.empty_active = false;
  session.set_app(kProg, document_app(Json::array()));
  EXPECT_FALSE(acrobat.get_content());
  EXPECT_EQ(session.app(kProg)["instances"].size(), 1u);
  EXPECT_TRUE(log.records().empty());
}

TEST_F(BaseComHandlerTest, MemberMadeToFailIsLoggedWithTheException) {
  Json state =
      document_app(Json::array({instance("main", true, Json::array({document("C:\\a.docx")}))}));
  state["faults"] = {{"Document.FullName", {{"fail", "The document is busy"}}}};
  session.set_app(kProg, state);
  EXPECT_FALSE(reader.get_content());

  state["faults"] = {{"ActiveDocument", {{"fail", "This command is not available"}}}};
  session.set_app(kProg, state);
  EXPECT_FALSE(reader.get_content());

  auto records = log.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].message, "Error reading content from Orvane.DocTest: The document is busy");
  EXPECT_EQ(records[1].message,
            "Error reading content from Orvane.DocTest: This command is not available");
  for (const auto& r : records) {
    EXPECT_EQ(r.level, LogLevel::error);
    EXPECT_TRUE(r.has_exception);
  }
}

TEST_F(BaseComHandlerTest, MemberMadeToHangHoldsTheRead) {
  Json state =
      document_app(Json::array({instance("main", true, Json::array({document("C:\\a.docx")}))}));
  state["faults"] = {{"ActiveDocument", {{"hang_ms", 120}}}};
  session.set_app(kProg, state);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(doc_path(reader.get_content()), "C:\\a.docx");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(120));

  state["faults"] = {{"Content", {{"hang_ms", 20}, {"fail", "timed out"}}}};
  session.set_app(kProg, state);
  EXPECT_FALSE(reader.get_content());
  EXPECT_EQ(log.messages(),
            std::vector<std::string>{"Error reading content from Orvane.DocTest: timed out"});
}

}  // namespace
}  // namespace orvane
