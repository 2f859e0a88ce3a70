// The automation backend against a real automation server in another process
// (programs/com_test_server.cpp), the way the content worker meets a word processor: by ProgID,
// through the running object table, and member by member through IDispatch.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/automation.h"
#include "platform/win32/utf16.h"
#include "platform/win32/win32_backends.h"
#include "win32/com_test_server.h"
#include "win32/support/desktop_support.h"

namespace orvane::win32 {
namespace {

constexpr std::int32_t code_of(HRESULT hr) {
  return static_cast<std::int32_t>(hr);
}

const std::string PROG_ID = to_utf8(test::COM_TEST_PROG_ID);

class AutomationTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::wstring event_name =
        L"OrvaneComTestReady-" + std::to_wstring(::GetCurrentProcessId());
    const HANDLE ready = ::CreateEventW(nullptr, TRUE, FALSE, event_name.c_str());
    const std::wstring program = (test::program_folder() / test::COM_TEST_SERVER_PROGRAM).wstring();
    std::wstring line = L"\"" + program + L"\" " + event_name;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 nullptr, &startup, &process))
        << "cannot start " << to_utf8(program);
    ::CloseHandle(process.hThread);
    server_ = process.hProcess;
    const HANDLE waits[] = {ready, server_};
    const DWORD woke = ::WaitForMultipleObjects(2, waits, FALSE, 60000);
    ::CloseHandle(ready);
    // In a fresh Wine prefix COM cannot start the RPC service on demand while the service
    // database is still locked after wineboot; the runner starts it first ("net start rpcss").
    ASSERT_EQ(woke, WAIT_OBJECT_0)
        << "the COM test server did not come up (is the RPC service running?)";
  }

  static void TearDownTestSuite() {
    if (!server_) return;
    ::TerminateProcess(server_, 0);
    ::WaitForSingleObject(server_, 10000);
    ::CloseHandle(server_);
    server_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(server_, nullptr);
    runtime_->initialize_apartment();
  }
  void TearDown() override {
    // The objects go before the apartment does.
    app_ = AutoObject();
    runtime_->uninitialize_apartment();
  }

  const AutoObject& app() {
    if (!app_) app_ = runtime_->get_active_object(PROG_ID);
    return app_;
  }

  std::unique_ptr<AutomationRuntime> runtime_ = make_automation_runtime();

 private:
  static inline HANDLE server_ = nullptr;
  AutoObject app_;
};

struct ReadCase {
  const char* member;
  AutoValue::Kind kind;
  const char* described;
};

TEST_F(AutomationTest, ReadsEveryValueKindTheApplicationHandsOver) {
  const ReadCase cases[] = {
      {"Name", AutoValue::Kind::text,
       "'Orvane Pr\xC3\xBC"
       "fserver \xE2\x9C\x93 \xF0\x9F\x93\x84'"},
      {"Instance", AutoValue::Kind::integer, "1"},
      {"Big", AutoValue::Kind::integer, "-1099511627776"},
      {"Ratio", AutoValue::Kind::real, "0.25"},
      {"Single", AutoValue::Kind::real, "1.5"},
      {"Price", AutoValue::Kind::currency, "12.34"},
      {"Amount", AutoValue::Kind::decimal, "-123.4500"},
      {"Created", AutoValue::Kind::date_time, "2024-03-05T14:30:15"},
      {"BeforeEpoch", AutoValue::Kind::date_time, "1899-12-29T06:00:00"},
      {"NotAvailable", AutoValue::Kind::error, "Error(0x800A07FA)"},
      {"Nothing", AutoValue::Kind::empty, "None"},
      {"Null", AutoValue::Kind::empty, "None"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    const AutoValue v = app().get(c.member);
    EXPECT_EQ(v.kind(), c.kind);
    EXPECT_EQ(v.describe(), c.described);
  }
  EXPECT_FALSE(app().get("Created").as_date_time().utc_offset.has_value());
  EXPECT_EQ(app().get("Price").as_currency().ten_thousandths, 123400);
  EXPECT_EQ(app().get("NotAvailable").as_error_code(), code_of(0x800A07FA));
  // Late binding matches names without regard to case, as the applications do.
  EXPECT_EQ(app().get("instance").as_int(), 1);
}

TEST_F(AutomationTest, PutThenGetAndPositionalArguments) {
  app().put("Visible", true);
  EXPECT_TRUE(app().get("Visible").as_bool());
  app().put("Visible", false);
  EXPECT_FALSE(app().get("Visible").as_bool());
  app().put("Title", "Neuer Titel \xC3\xBC");
  EXPECT_EQ(app().get("Title").as_text(), "Neuer Titel \xC3\xBC");

  // First argument first: 10 - 3, not 3 - 10.
  EXPECT_EQ(app().call("Subtract", {10, 3}).as_int(), 7);
  EXPECT_EQ(app().get("Cell", {2, 5}).as_text(), "R2C5");
  const AutoValue document = app().get("Documents").item({1});
  EXPECT_EQ(document.call("Range", {0, 9}).as_text(), "Quarterly");
  EXPECT_EQ(document.call("Range", {18, 25}).as_text(), "revenue");
}

TEST_F(AutomationTest, CollectionsByDefaultMemberAndEnumeration) {
  const AutoValue documents = app().get("Documents");
  EXPECT_EQ(documents.get("Count").as_int(), 2);
  EXPECT_EQ(documents.item({2}).get("Name").as_text(), "notes.docx");
  EXPECT_EQ(documents.call("Item", {1}).get("Name").as_text(), "report.docx");
  std::vector<std::string> names;
  for (const AutoValue& document : documents.enumerate())
    names.push_back(document.get("Name").as_text());
  EXPECT_EQ(names, (std::vector<std::string>{"report.docx", "notes.docx"}));
}

struct ArgumentCase {
  const char* name;
  AutoValue value;
  VARTYPE sent_as;
};

TEST_F(AutomationTest, ArgumentsCrossAsTheirVariantKindsAndComeBackEqual) {
  const ArgumentCase cases[] = {
      {"empty", AutoValue(), VT_EMPTY},
      {"bool", AutoValue(true), VT_BOOL},
      {"small integer", AutoValue(42), VT_I4},
      {"large integer", AutoValue(std::int64_t{1} << 40), VT_I8},
      {"real", AutoValue(2.5), VT_R8},
      {"currency", AutoValue(AutoCurrency::parse("-7.0005")), VT_CY},
      {"decimal", AutoValue(AutoDecimal::parse("79228162514264337593543950.335")), VT_DECIMAL},
      {"text",
       AutoValue("Gr\xC3\xBC\xC3\x9F"
                 "e \xF0\x9F\x93\x84"),
       VT_BSTR},
      {"date-time", AutoValue(AutoDateTime::parse("2024-03-05T14:30:15.250")), VT_DATE},
      {"date before 1899-12-30", AutoValue(AutoDateTime::parse("1899-12-29T06:00")), VT_DATE},
      {"error", AutoValue(AutoError{code_of(0x800A07FA)}), VT_ERROR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(app().call("KindOf", {c.value}).as_int(), c.sent_as);
    const AutoValue back = app().call("Echo", {c.value});
    EXPECT_EQ(back.kind(), c.value.kind());
    EXPECT_EQ(back.describe(), c.value.describe());
  }
  EXPECT_EQ(app()
                .call("Echo", {AutoValue(AutoDateTime::parse("2024-03-05T14:30:15.250"))})
                .as_date_time()
                .wall,
            AutoDateTime::parse("2024-03-05T14:30:15.250").wall);
}

TEST_F(AutomationTest, AnObjectGoesBackToItsServerAsItself) {
  const AutoValue documents = app().get("Documents");
  EXPECT_EQ(app().call("KindOf", {documents}).as_int(), VT_DISPATCH);
  EXPECT_TRUE(app().call("IsDocuments", {documents}).as_bool());
  EXPECT_FALSE(app().call("IsDocuments", {documents.item({1})}).as_bool());
}

TEST_F(AutomationTest, FailuresCarryTheHresultAndTheExceptionText) {
  try {
    app().call("Fail");
    FAIL() << "Fail did not fail";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.code(), code_of(DISP_E_EXCEPTION));
    const std::string text = e.what();
    EXPECT_NE(text.find(to_utf8(test::COM_TEST_FAILURE_TEXT)), std::string::npos) << text;
    EXPECT_NE(text.find(to_utf8(test::COM_TEST_FAILURE_SOURCE)), std::string::npos) << text;
    EXPECT_NE(text.find("Fail"), std::string::npos) << text;
  }
  struct FailureCase {
    const char* name;
    std::function<void()> call;
    HRESULT code;
  };
  const FailureCase cases[] = {
      {"member the object does not have", [&] { app().get("NoSuchMember"); }, DISP_E_UNKNOWNNAME},
      {"plain failure", [&] { app().call("Deny"); }, E_ACCESSDENIED},
      {"argument of the wrong type",
       [&] {
         app().call("Subtract", {"ten", 3});
       },
       DISP_E_TYPEMISMATCH},
      {"collection index out of range", [&] { app().get("Documents").item({9}); },
       DISP_E_EXCEPTION},
      {"unknown ProgID", [&] { runtime_->get_active_object("Orvane.NoSuchProgId"); },
       CO_E_CLASSSTRING},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.call();
      ADD_FAILURE() << "no failure";
    } catch (const AutomationError& e) {
      EXPECT_EQ(e.code(), code_of(c.code)) << e.what();
    }
  }
}

TEST_F(AutomationTest, RunningObjectTableNamesAndBinding) {
  const std::string document_path = to_utf8(test::COM_TEST_DOCUMENT_PATH);
  const auto names = runtime_->running_object_names();
  EXPECT_NE(std::find(names.begin(), names.end(), document_path), names.end())
      << "the document's moniker is not in the running object table";
  const AutoObject document = runtime_->bind_running_object(document_path);
  ASSERT_TRUE(document);
  EXPECT_EQ(document.get("Name").as_text(), "report.docx");
  EXPECT_EQ(document.get("FullName").as_text(), document_path);
  EXPECT_THROW(runtime_->bind_running_object("C:\\Orvane Tests\\missing.docx"), AutomationError);
}

TEST_F(AutomationTest, CreateObjectMakesANewInstanceBesideTheActiveOne) {
  const AutoObject made = runtime_->create_object(PROG_ID);
  ASSERT_TRUE(made);
  EXPECT_GT(made.get("Instance").as_int(), 1);
  EXPECT_EQ(app().get("Instance").as_int(), 1);
}

TEST_F(AutomationTest, AThreadWithoutAnApartmentCannotReachCom) {
  std::int32_t code = 0;
  std::thread([&] {
    try {
      runtime_->get_active_object(PROG_ID);
    } catch (const AutomationError& e) {
      code = e.code();
    }
  }).join();
  EXPECT_EQ(code, code_of(CO_E_NOTINITIALIZED));
}

}  // namespace
}  // namespace orvane::win32
