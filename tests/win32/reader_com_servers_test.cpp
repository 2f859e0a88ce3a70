// The COM test server as Word and as Acrobat (programs/com_test_server.cpp, modes "word" and
// "acrobat"), walked through the automation backend member by member in the order the content
// worker's readers walk them (src/app/com_handlers/word_com_handler.cpp, adobe_com_handler.cpp):
// what each member gives, that a member the reader does not use is not there, that the Word state
// file is read at each call, and that the Acrobat path names the PDF file on the drive. The
// readers themselves need the core's libraries, which this build does not have; the program's
// end-to-end test runs them against these servers.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/automation.h"
#include "platform/win32/utf16.h"
#include "win32/com_test_server.h"
#include "win32/support/com_acrobat_model.h"
#include "win32/support/com_server_tests.h"
#include "win32/support/com_word_model.h"
#include "win32/support/desktop_support.h"

namespace orvane::win32 {
namespace {

using test::error_code_of;

constexpr std::int32_t UNKNOWN_NAME = static_cast<std::int32_t>(DISP_E_UNKNOWNNAME);
constexpr std::int32_t DISCONNECTED = static_cast<std::int32_t>(RPC_E_DISCONNECTED);

const std::string WORD = to_utf8(test::WORD_PROG_ID);
const std::string ACROBAT = to_utf8(test::ACROBAT_PROG_ID);

// The text of the memo: a character outside the Basic Multilingual Plane counts two positions,
// as Word counts them.
const std::string MEMO_TEXT = "Rates r\xC3\xA9vis\xC3\xA9\x65s \xF0\x9D\x84\x9E for 2025.\r";
constexpr std::int64_t MEMO_LENGTH = 28;

test::WordDocumentState memo() {
  test::WordDocumentState state;
  state.full_name = "C:\\Orvane Tests\\Rates memo.docx";
  state.title = "Rates memo";
  state.creation_date = "2024-05-01T08:30:00";
  state.pages = 2;
  state.header = "  Orvane Tests Ltd ";
  state.footer = "Confidential";
  state.text = MEMO_TEXT;
  return state;
}

// Both servers for the whole program, each started once: the Word state file lies in a folder of
// the test and is rewritten by the tests; Acrobat shows a PDF file of that folder.
class ReaderServers final : public test::ComServers {
 public:
  static inline test::TempFolder* folder = nullptr;

  static std::filesystem::path word_state() { return folder->path() / "word-state.txt"; }
  static std::filesystem::path pdf() { return folder->path() / "Lease Agreement.pdf"; }

  void SetUp() override {
    folder = new test::TempFolder();
    test::write_word_state(word_state(), memo());
    std::ofstream(pdf(), std::ios::binary) << "%PDF-1.4\n% the viewer never opens it\n%%EOF\n";
    ASSERT_NO_FATAL_FAILURE(
        start(test::COM_TEST_SERVER_PROGRAM, {test::WORD_MODE, word_state().wstring()}));
    start(test::COM_TEST_SERVER_PROGRAM, {test::ACROBAT_MODE, pdf().wstring(), L"12", L"5"});
  }
  void TearDown() override {
    ComServers::TearDown();
    delete folder;
    folder = nullptr;
  }
};
testing::Environment* const reader_servers = testing::AddGlobalTestEnvironment(new ReaderServers);

class ReaderServerTest : public test::ComServerTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ComServerTest::SetUp());
    test::write_word_state(ReaderServers::word_state(), memo());
  }
  void TearDown() override {
    test::write_word_state(ReaderServers::word_state(), memo());
    ComServerTest::TearDown();
  }
};

// The Word reader's walk: the visible instance, its active document's full name, three built-in
// properties, the name, the first positions of the main text, and every header and footer of
// every section.
TEST_F(ReaderServerTest, WordAnswersTheWordReadersWalk) {
  const AutoObject app = runtime_->get_active_object(WORD);
  ASSERT_TRUE(app);
  EXPECT_TRUE(app.get("Visible").truthy());
  const AutoValue doc = app.get("ActiveDocument");
  ASSERT_TRUE(doc.is_object());
  EXPECT_EQ(doc.get("FullName").as_text(), "C:\\Orvane Tests\\Rates memo.docx");

  const auto property = [&](const std::string& name) {
    return doc.get("BuiltInDocumentProperties").item({AutoValue(name)}).get("Value");
  };
  EXPECT_EQ(property("Creation Date").as_date_time().iso_text(), "2024-05-01T08:30:00");
  EXPECT_EQ(property("Number of pages").as_int(), 2);
  EXPECT_EQ(property("Title").as_text(), "Rates memo");
  // A built-in property the document does not set has no value, and names ignore case.
  EXPECT_TRUE(property("Author").is_empty());
  EXPECT_EQ(property("title").as_text(), "Rates memo");
  EXPECT_EQ(doc.get("Name").as_text(), "Rates memo.docx");

  const std::int64_t end = doc.get("Content").get("End").as_int();
  EXPECT_EQ(end, MEMO_LENGTH);
  EXPECT_EQ(doc.call("Range", {AutoValue(0), AutoValue(end)}).get("Text").as_text(), MEMO_TEXT);
  // Positions are UTF-16 code units, clamped to the text.
  EXPECT_EQ(doc.call("Range", {AutoValue(6), AutoValue(17)}).get("Text").as_text(),
            "r\xC3\xA9vis\xC3\xA9\x65s \xF0\x9D\x84\x9E");
  EXPECT_EQ(doc.call("Range", {AutoValue(0), AutoValue(20000)}).get("End").as_int(), MEMO_LENGTH);

  ASSERT_EQ(doc.get("Sections").get("Count").as_int(), 1);
  const AutoValue section = doc.get("Sections").item({AutoValue(1)});
  std::vector<std::string> headers, footers;
  for (const AutoValue& member : section.get("Headers").enumerate())
    headers.push_back(member.get("Range").get("Text").as_text());
  for (const AutoValue& member : section.get("Footers").enumerate())
    footers.push_back(member.get("Range").get("Text").as_text());
  EXPECT_EQ(headers, (std::vector<std::string>{"  Orvane Tests Ltd ", "", ""}));
  EXPECT_EQ(footers, (std::vector<std::string>{"Confidential", "", ""}));
}

// Members the readers do not walk and Word's model does not have are not there; a reader that
// asked for one would fail here as it fails on the stand-in.
TEST_F(ReaderServerTest, WordHasNoMemberBeyondTheModels) {
  const AutoObject app = runtime_->get_active_object(WORD);
  const AutoValue doc = app.get("ActiveDocument");
  const struct {
    const char* what;
    std::function<void()> call;
  } cases[] = {
      {"Application.Quit", [&] { app.call("Quit"); }},
      {"Document.Path", [&] { doc.get("Path"); }},
      {"Document.Saved", [&] { doc.get("Saved"); }},
      {"Range.Font", [&] { doc.get("Content").get("Font"); }},
      {"Acrobat's GetActiveDoc", [&] { app.call("GetActiveDoc"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(error_code_of(c.call), UNKNOWN_NAME);
  }
}

// The state file is read at every call: a rewrite shows in objects already handed out, and a
// document that closed leaves its objects disconnected and the reader's fall-backs empty.
TEST_F(ReaderServerTest, WordReadsItsStateAtEveryCall) {
  const AutoObject app = runtime_->get_active_object(WORD);
  const AutoValue doc = app.get("ActiveDocument");
  const AutoValue content = doc.get("Content");
  test::WordDocumentState changed = memo();
  changed.title = "Rates memo, final";
  changed.text = "Short.";
  test::write_word_state(ReaderServers::word_state(), changed);
  EXPECT_EQ(doc.get("BuiltInDocumentProperties").item({AutoValue("Title")}).get("Value").as_text(),
            "Rates memo, final");
  EXPECT_EQ(content.get("Text").as_text(), "Short.");

  test::WordDocumentState closed;
  closed.visible = false;
  test::write_word_state(ReaderServers::word_state(), closed);
  EXPECT_EQ(error_code_of([&] { doc.get("FullName"); }), DISCONNECTED);
  EXPECT_TRUE(app.get("ActiveDocument").is_empty());
  EXPECT_TRUE(app.get("ActiveProtectedViewWindow").is_empty());
  EXPECT_EQ(app.get("ProtectedViewWindows").get("Count").as_int(), 0);
  EXPECT_EQ(app.get("Documents").get("Count").as_int(), 0);
  EXPECT_FALSE(app.get("Visible").truthy());
}

// The document is in the running object table under its full name, as Word registers it; binding
// it leads to the instance, whose visibility the reader asks when the active object is hidden.
// Creating an object from the ProgID gives the running instance.
TEST_F(ReaderServerTest, WordRegistersItsDocumentAndRunsOnce) {
  const auto names = runtime_->running_object_names();
  EXPECT_NE(std::find(names.begin(), names.end(), "C:\\Orvane Tests\\Rates memo.docx"),
            names.end());
  const AutoObject bound = runtime_->bind_running_object("C:\\Orvane Tests\\Rates memo.docx");
  EXPECT_EQ(bound.get("Name").as_text(), "Rates memo.docx");
  EXPECT_TRUE(bound.get("Application").get("Visible").truthy());
  EXPECT_EQ(bound.get("Application").get("Name").as_text(), "Microsoft Word");

  const AutoObject created = runtime_->create_object(WORD);
  EXPECT_EQ(created.get("Documents").item({AutoValue("Rates memo.docx")}).get("FullName").as_text(),
            "C:\\Orvane Tests\\Rates memo.docx");
}

// The Acrobat reader's walk: the active view document, its PDDoc, the JavaScript object's
// device-independent path, the page count and the page in view (counted from 0).
TEST_F(ReaderServerTest, AcrobatAnswersTheAcrobatReadersWalk) {
  const AutoObject app = runtime_->get_active_object(ACROBAT);
  ASSERT_TRUE(app);
  const AutoValue av_doc = app.call("GetActiveDoc");
  ASSERT_TRUE(av_doc.is_object());
  const AutoValue pd_doc = av_doc.call("GetPDDoc");
  ASSERT_TRUE(pd_doc.is_object());
  const AutoValue js = pd_doc.call("GetJSObject");
  ASSERT_TRUE(js.is_object());
  const std::string path = js.get("path").as_text();
  EXPECT_EQ(path, to_utf8(test::device_independent_path(ReaderServers::pdf().wstring())));
  EXPECT_EQ(path.rfind("/C/", 0), 0u) << path;
  EXPECT_EQ(pd_doc.call("GetNumPages").as_int(), 12);
  EXPECT_EQ(js.get("numPages").as_int(), 12);
  EXPECT_EQ(av_doc.call("GetAVPageView").call("GetPageNum").as_int(), 4);
  EXPECT_EQ(app.call("GetNumAVDocs").as_int(), 1);

  // The path, read back as the reader reads it (/C/... is C:\...), names the PDF file on the
  // drive.
  std::string windows_path = path.substr(1, 1) + ":" + path.substr(2);
  std::replace(windows_path.begin(), windows_path.end(), '/', '\\');
  std::ifstream file(std::filesystem::path(to_wide(windows_path)), std::ios::binary);
  std::string head(5, '\0');
  file.read(head.data(), 5);
  EXPECT_EQ(head, "%PDF-") << windows_path;
}

// Acrobat's members only: Power PDF's and Word's names are not there. Creating an object from the
// ProgID (the reader's fall-back) gives the running instance.
TEST_F(ReaderServerTest, AcrobatHasOnlyItsOwnMembersAndRunsOnce) {
  const AutoObject app = runtime_->get_active_object(ACROBAT);
  const AutoValue av_doc = app.call("GetActiveDoc");
  EXPECT_EQ(error_code_of([&] { av_doc.call("GetDDDoc"); }), UNKNOWN_NAME);
  EXPECT_EQ(error_code_of([&] { av_doc.call("GetDVPageView"); }), UNKNOWN_NAME);
  EXPECT_EQ(error_code_of([&] { app.get("ActiveDocument"); }), UNKNOWN_NAME);
  EXPECT_EQ(error_code_of([&] { av_doc.call("GetPDDoc").call("GetJSObject").get("title"); }),
            UNKNOWN_NAME);

  const AutoObject created = runtime_->create_object(ACROBAT);
  EXPECT_EQ(created.call("GetActiveDoc").call("GetPDDoc").call("GetJSObject").get("path").as_text(),
            to_utf8(test::device_independent_path(ReaderServers::pdf().wstring())));
}

TEST(DeviceIndependentPathTest, DrivesAndNetworkPathsAsAcrobatWritesThem) {
  const struct {
    const wchar_t* windows;
    const wchar_t* js;
  } cases[] = {
      {L"C:\\Users\\Me\\Report.pdf", L"/C/Users/Me/Report.pdf"},
      {L"\\\\server\\share\\Report.pdf", L"//server/share/Report.pdf"},
      {L"D:\\A B\\c.pdf", L"/D/A B/c.pdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(test::device_independent_path(c.windows), c.js);
}

}  // namespace
}  // namespace orvane::win32
