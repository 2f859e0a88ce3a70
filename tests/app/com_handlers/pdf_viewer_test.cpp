// The three PDF viewer readers over the stand-in viewers, with the documents' files on the
// stand-in session's drives: the path rule, the page information, and each failure with the
// viewer's own wording.
#include <gtest/gtest.h>

#include <memory>

#include "app/com_handlers/adobe_com_handler.h"
#include "app/com_handlers/pdf_viewer.h"
#include "support/pdf_builder.h"
#include "support/recording_logger.h"
#include "support/scoped_env.h"
#include "support/standin_com.h"

namespace orvane {
namespace {

TEST(ViewerPathRule, DeviceIndependentPathsBecomeWindowsPaths) {
  struct Case {
    const char* js_path;
    const char* windows_path;
  } cases[] = {
      {"/C/Users/Me/Report.pdf", "C:\\Users\\Me\\Report.pdf"},
      {"/D/Report.pdf", "D:\\Report.pdf"},
      {"//server/share/Report.pdf", "\\\\server\\share\\Report.pdf"},
      {"//server/share/Team/./Q1/../Report.pdf", "\\\\server\\share\\Team\\Report.pdf"},
      // A network path cannot climb above its share.
      {"//server/share/../Report.pdf", "\\\\server\\share\\Report.pdf"},
      {"/C//Users///Me/Report.pdf", "C:\\Users\\Me\\Report.pdf"},
      {"/C/Users/Me/./Drafts/../Report.pdf", "C:\\Users\\Me\\Report.pdf"},
      {"/C/Users/Me/../Report.pdf", "C:\\Users\\Report.pdf"},
      {"C:/Docs/Report.pdf", "C:\\Docs\\Report.pdf"},
      {"/C/Users/Me/", "C:\\Users\\Me"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(windows_path_from_viewer(c.js_path), c.windows_path) << c.js_path;
}

class ViewerReaderTest : public ::testing::Test {
 protected:
  // The file C:\Users\Me\<name> of the session, with text on it.
  void write_pdf(const std::string& name) {
    auto dir = session_.dir() / "files" / "C" / "Users" / "Me";
    std::filesystem::create_directories(dir);
    test::PdfBuilder()
        .text_page({"Quarterly report"})
        .info("CreationDate", "D:20240301101500Z")
        .write(dir / name);
  }
  void viewer(const std::string& prog_id, Json document) {
    session_.set_app(prog_id, Json{{"instances", Json::array({Json{
                                                     {"id", "main"},
                                                     {"documents", Json::array({document})},
                                                 }})}});
  }
  // The reader of the viewer with this ProgID.
  std::unique_ptr<BaseComHandler> reader_for(const std::string& prog_id, Logger& log) {
    if (prog_id == "AcroExch.App")
      return std::make_unique<AdobeComHandler>(contents_, session_.runtime(), log);
    if (prog_id == "PowerPDF.App")
      return std::make_unique<KofaxComHandler>(contents_, session_.runtime(), log);
    return std::make_unique<FoxitComHandler>(contents_, session_.runtime(), log);
  }
  PdfProps read(BaseComHandler& reader) {
    std::optional<Json> json = reader.get_content();
    EXPECT_TRUE(json);
    return json ? PdfProps::from_json(*json) : PdfProps{};
  }

  test::StandinComSession session_;
  test::ScopedEnv desktop_{"ORVANE_DESKTOP", session_.dir().c_str()};
  ComApartment apartment_{session_.runtime()};
  test::RecordingLogger log_{"com_handler"};
  std::shared_ptr<PdfContentCache> contents_ =
      std::make_shared<PdfContentCache>(system_clock(), log_);
};

TEST_F(ViewerReaderTest, AcrobatGivesTheFileItsTextAndThePageShown) {
  write_pdf("Report.pdf");
  viewer("AcroExch.App", Json{{"path", "/C/Users/Me/Report.pdf"}, {"pages", 12}, {"page", 5}});
  AdobeComHandler reader(contents_, session_.runtime(), log_);
  PdfProps props = read(reader);
  EXPECT_EQ(props.doc_path, "C:\\Users\\Me\\Report.pdf");
  EXPECT_EQ(props.page_count, 12);
  EXPECT_EQ(props.current_page, 5);
  EXPECT_EQ(props.first_page, 1);
  EXPECT_EQ(props.last_page, 12);
  EXPECT_EQ(props.content, "Quarterly report");
  EXPECT_EQ(props.title, "Report");
  EXPECT_EQ(props.creation_date, "2024-03-01T10:15:00");
  EXPECT_TRUE(log_.has(LogLevel::debug, "doc_path='C:\\Users\\Me\\Report.pdf'"));
  EXPECT_TRUE(log_.has(LogLevel::debug, "page_count=12 current_page=5"));
  EXPECT_EQ(log_.count_starting("[ADOBE-DIAG] application object: "), 1u);
}

TEST_F(ViewerReaderTest, EachViewerReadsTheSameRecord) {
  write_pdf("Report.pdf");
  const Json doc{{"path", "/C/Users/Me/Report.pdf"}, {"pages", 3}, {"page", 2}};
  viewer("AcroExch.App", doc);
  viewer("FoxitPhantomPDF.Application", doc);
  viewer("PowerPDF.App", doc);
  AdobeComHandler adobe(contents_, session_.runtime(), log_);
  FoxitComHandler foxit(contents_, session_.runtime(), log_);
  KofaxComHandler kofax(contents_, session_.runtime(), log_);
  PdfProps from_adobe = read(adobe);
  EXPECT_EQ(from_adobe.current_page, 2);
  EXPECT_EQ(from_adobe.content, "Quarterly report");
  EXPECT_EQ(read(foxit), from_adobe);
  EXPECT_EQ(read(kofax), from_adobe);
  EXPECT_EQ(log_.count_starting("Foxit application object: "), 1u);
  EXPECT_TRUE(log_.has(LogLevel::debug, "Kofax doc path: C:\\Users\\Me\\Report.pdf"));
}

TEST_F(ViewerReaderTest, AFileThatCannotBeReadStillGivesPathPagesAndTitle) {
  viewer("FoxitPhantomPDF.Application",
         Json{{"path", "//server/share/Scans/Missing.pdf"}, {"pages", 4}, {"page", 4}});
  FoxitComHandler reader(contents_, session_.runtime(), log_);
  PdfProps props = read(reader);
  EXPECT_EQ(props.doc_path, "\\\\server\\share\\Scans\\Missing.pdf");
  EXPECT_EQ(props.title, "Missing");
  EXPECT_EQ(props.page_count, 4);
  EXPECT_EQ(props.current_page, 4);
  EXPECT_EQ(props.content, "");
}

TEST_F(ViewerReaderTest, FailuresEndTheReadWithTheViewersOwnWords) {
  struct Case {
    const char* what;
    std::string prog_id;
    Json document;
    std::string logged;  // an error line
  } cases[] = {
      {"Acrobat, no document object", "AcroExch.App",
       Json{{"document", false}, {"path", "/C/a.pdf"}}, "GetPDDoc failed: No Acrobat PDDoc found."},
      {"Acrobat, no JavaScript object", "AcroExch.App", Json{{"js_object", false}},
       "_get_doc_path failed: No JavaScript object found."},
      {"Acrobat, no path property", "AcroExch.App", Json::object(),
       "_get_doc_path failed: No path attribute found for pdf"},
      {"Acrobat, empty path", "AcroExch.App", Json{{"path", ""}},
       "_get_doc_path failed: Path not found for Acrobat document."},
      {"Foxit, no document object", "FoxitPhantomPDF.Application",
       Json{{"document", false}, {"path", "/C/a.pdf"}},
       "Error reading Foxit document: No Foxit PDDoc found."},
      {"Foxit, no path property", "FoxitPhantomPDF.Application", Json::object(),
       "Error reading Foxit document: No path attribute found for pdf"},
      {"Foxit, empty path", "FoxitPhantomPDF.Application", Json{{"path", ""}},
       "Error reading Foxit document: Path not found for Foxit document."},
      {"Kofax, no document object", "PowerPDF.App", Json{{"document", false}, {"path", "/C/a.pdf"}},
       "Error reading Kofax document: No Kofax DDDoc found."},
      {"Kofax, no JavaScript object", "PowerPDF.App", Json{{"js_object", false}},
       "Error reading Kofax document: No Javascript object found."},
      {"Kofax, no path property", "PowerPDF.App", Json::object(),
       "Error reading Kofax document: No path attribute found on JSObject."},
      {"Kofax, a failing path", "PowerPDF.App",
       Json{{"path", "/C/a.pdf"}, {"faults", {{"JSObject.path", {{"fail", "Access denied"}}}}}},
       "Error reading Kofax document: Access denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::RecordingLogger log("com_handler");
    viewer(c.prog_id, c.document);
    std::unique_ptr<BaseComHandler> reader = reader_for(c.prog_id, log);
    EXPECT_EQ(reader->get_content(), std::nullopt);
    EXPECT_TRUE(log.has(LogLevel::error, c.logged)) << ::testing::PrintToString(log.lines());
  }
}

TEST_F(ViewerReaderTest, APageViewThatCannotBeReadLeavesThePageAtOne) {
  struct Case {
    std::string prog_id;
    std::string fault_key;
    std::string warning;
  } cases[] = {
      {"AcroExch.App", "AVPageView.GetPageNum", "page info failed: no view"},
      {"FoxitPhantomPDF.Application", "AVPageView.GetPageNum",
       "Error getting page number info from Foxit doc: no view"},
      {"PowerPDF.App", "DVPageView.GetPageNum",
       "Error getting page number info from Kofax doc: no view"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prog_id);
    test::RecordingLogger log("com_handler");
    viewer(c.prog_id, Json{{"path", "/C/Users/Me/None.pdf"},
                           {"pages", 7},
                           {"page", 3},
                           {"faults", {{c.fault_key, {{"fail", "no view"}}}}}});
    std::unique_ptr<BaseComHandler> reader = reader_for(c.prog_id, log);
    PdfProps props = read(*reader);
    EXPECT_EQ(props.current_page, 1);
    EXPECT_EQ(props.page_count, 7) << "set before the failure";
    EXPECT_EQ(props.last_page, 7);
    EXPECT_TRUE(log.has(LogLevel::warning, c.warning)) << ::testing::PrintToString(log.lines());
  }
}

TEST_F(ViewerReaderTest, GetActiveDocFailuresAreReportedUnderTheViewersName) {
  struct Case {
    std::string prog_id;
    std::string text;
  } cases[] = {
      {"AcroExch.App", "Error getting active Acrobat document: busy"},
      {"FoxitPhantomPDF.Application", "Error getting active Foxit document: busy"},
      {"PowerPDF.App", "Error getting active Kofax document: busy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prog_id);
    test::RecordingLogger log("com_handler");
    session_.set_app(c.prog_id, Json{{"instances", Json::array({Json{{"id", "main"}}})},
                                     {"faults", {{"GetActiveDoc", {{"fail", "busy"}}}}}});
    std::unique_ptr<BaseComHandler> reader = reader_for(c.prog_id, log);
    EXPECT_EQ(reader->get_content(), std::nullopt);
    EXPECT_EQ(log.count("Error reading content from " + c.prog_id + ": " + c.text), 1u)
        << ::testing::PrintToString(log.lines());
  }
}

TEST_F(ViewerReaderTest, OnlyAcrobatIsCreatedWhenNotRunning) {
  for (const char* prog_id : {"AcroExch.App", "FoxitPhantomPDF.Application", "PowerPDF.App"})
    session_.set_app(prog_id, Json{{"instances", Json::array()}});
  AdobeComHandler adobe(contents_, session_.runtime(), log_);
  FoxitComHandler foxit(contents_, session_.runtime(), log_);
  KofaxComHandler kofax(contents_, session_.runtime(), log_);
  // Each gives nothing (no document is open), but only Acrobat started an instance for it.
  EXPECT_EQ(adobe.get_content(), std::nullopt);
  EXPECT_EQ(foxit.get_content(), std::nullopt);
  EXPECT_EQ(kofax.get_content(), std::nullopt);
  EXPECT_EQ(session_.app("AcroExch.App")["instances"].size(), 1u);
  EXPECT_EQ(session_.app("FoxitPhantomPDF.Application")["instances"].size(), 0u);
  EXPECT_EQ(session_.app("PowerPDF.App")["instances"].size(), 0u);
}

}  // namespace
}  // namespace orvane
