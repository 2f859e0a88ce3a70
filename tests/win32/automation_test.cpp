// The automation backend against a real automation server in another process
// (programs/com_test_server.cpp), the way the content worker meets a word processor: by ProgID,
// through the running object table, and member by member through IDispatch. The port's contract
// runs here on that server; the tests below it are the backend's own (VARIANT conversion, object
// identity across processes, COM's exception details).
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "contract/automation_contract.h"
#include "platform/automation.h"
#include "platform/win32/utf16.h"
#include "platform/win32/win32_backends.h"
#include "win32/com_test_server.h"
#include "win32/support/com_server_tests.h"

namespace orvane::win32 {
namespace {

constexpr std::int32_t code_of(HRESULT hr) {
  return static_cast<std::int32_t>(hr);
}

const std::string PROG_ID = to_utf8(test::COM_TEST_PROG_ID);

// The COM test server, started once for the whole program and ended after the last test.
class ComTestServer final : public test::ComServers {
 public:
  void SetUp() override { start(test::COM_TEST_SERVER_PROGRAM, {}); }
};
testing::Environment* const com_test_server = testing::AddGlobalTestEnvironment(new ComTestServer);

}  // namespace
}  // namespace orvane::win32

namespace orvane::contract {

// The contract application is the COM test server's.
struct Win32AutomationBackend {
  void start_application() {
    ASSERT_TRUE(win32::test::ComServers::running()) << "the COM test server is not running";
  }
  AutomationRuntime& runtime() { return *runtime_; }
  std::string prog_id() const { return win32::PROG_ID; }

  std::unique_ptr<AutomationRuntime> runtime_ = win32::make_automation_runtime();
};
INSTANTIATE_TYPED_TEST_SUITE_P(Win32, AutomationContract, Win32AutomationBackend);

}  // namespace orvane::contract

namespace orvane::win32 {
namespace {

class AutomationTest : public test::ComServerTest {
 protected:
  void TearDown() override {
    // The objects go before the apartment does.
    app_ = AutoObject();
    ComServerTest::TearDown();
  }

  const AutoObject& app() {
    if (!app_) app_ = runtime_->get_active_object(PROG_ID);
    return app_;
  }

 private:
  AutoObject app_;
};

// The VARIANT kinds beyond the contract's and how they read.
TEST_F(AutomationTest, ReadsTheVariantKindsBeyondTheContract) {
  struct ReadCase {
    const char* member;
    AutoValue::Kind kind;
    const char* described;
  };
  const ReadCase cases[] = {
      {"Instance", AutoValue::Kind::integer, "1"},
      {"Single", AutoValue::Kind::real, "1.5"},                            // VT_R4
      {"BeforeEpoch", AutoValue::Kind::date_time, "1899-12-29T06:00:00"},  // a negative date
      {"Nothing", AutoValue::Kind::empty, "None"},                         // a null VT_DISPATCH
      {"Null", AutoValue::Kind::empty, "None"},                            // VT_NULL
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    const AutoValue v = app().get(c.member);
    EXPECT_EQ(v.kind(), c.kind);
    EXPECT_EQ(v.describe(), c.described);
  }
  // Late binding matches names without regard to case, as the applications do.
  EXPECT_EQ(app().get("instance").as_int(), 1);
}

TEST_F(AutomationTest, APutOfTextCrossesAsABstr) {
  app().put("Title", "Neuer Titel \xC3\xBC \xF0\x9F\x93\x84");
  EXPECT_EQ(app().get("Title").as_text(), "Neuer Titel \xC3\xBC \xF0\x9F\x93\x84");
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

// COM's own failure details: an exception's text also names the object's source and the member;
// an argument the server cannot convert is a type mismatch.
TEST_F(AutomationTest, FailuresNameTheSourceTheMemberAndTheArgument) {
  try {
    app().call("Fail");
    FAIL() << "Fail did not fail";
  } catch (const AutomationError& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find(to_utf8(test::COM_TEST_FAILURE_SOURCE)), std::string::npos) << text;
    EXPECT_NE(text.find("'Fail'"), std::string::npos) << text;
  }
  try {
    app().call("Subtract", {"ten", 3});
    FAIL() << "Subtract took text";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.code(), code_of(DISP_E_TYPEMISMATCH)) << e.what();
  }
  EXPECT_EQ(app().call("Subtract", {10, 3}).as_int(), 7);
}

}  // namespace
}  // namespace orvane::win32
