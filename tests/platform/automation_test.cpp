#include "platform/automation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <limits>
#include <thread>

#include "platform/standin/automation.h"
#include "platform/standin/automation_model.h"
#include "platform/standin/session.h"
#include "support/standin_com.h"

namespace orvane {
namespace {

using test::doc_app_document;
using test::doc_app_instance;
using test::document_app;
using test::StandinComSession;

constexpr const char* kApp = "Orvane.DocTest";

// Expects `body` to throw AutomationError with that code.
void expect_code(const std::function<void()>& body, std::int32_t code) {
  try {
    body();
    ADD_FAILURE() << "no AutomationError";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.code(), code) << e.what();
  }
}

std::string error_of(const std::function<void()>& body) {
  try {
    body();
  } catch (const AutomationError& e) {
    return e.what();
  }
  return "(no error)";
}

// --- values ------------------------------------------------------------------------------------

TEST(AutoValueTest, TruthFollowsTheValue) {
  struct Case {
    AutoValue value;
    bool truthy;
  } cases[] = {
      {AutoValue(), false},
      {AutoValue(false), false},
      {AutoValue(true), true},
      {AutoValue(0), false},
      {AutoValue(-1), true},
      {AutoValue(0.0), false},
      {AutoValue(0.5), true},
      {AutoValue(""), false},
      {AutoValue("0"), true},
      {AutoValue(AutoDateTime::parse("2024-01-01")), true},
      {AutoValue(AutoObject()), false},
      {AutoValue(AutoCurrency{0}), false},
      {AutoValue(AutoCurrency{1}), true},
      {AutoValue(AutoDecimal::parse("0.000")), false},
      {AutoValue(AutoDecimal::parse("-0.001")), true},
      {AutoValue(AutoError{0}), false},
      {AutoValue(AutoError{static_cast<std::int32_t>(0x800A07FA)}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.truthy(), c.truthy) << c.value.describe();
}

TEST(AutoValueTest, TypedReadsRefuseOtherKinds) {
  EXPECT_EQ(AutoValue(7).as_int(), 7);
  EXPECT_EQ(AutoValue(3.0).as_int(), 3);
  EXPECT_DOUBLE_EQ(AutoValue(2).as_real(), 2.0);
  EXPECT_EQ(AutoValue("x").as_text(), "x");
  expect_code([] { AutoValue(1.5).as_int(); }, static_cast<std::int32_t>(0x80020005));
  expect_code([] { AutoValue(1).as_text(); }, static_cast<std::int32_t>(0x80020005));
  expect_code([] { AutoValue(1).as_bool(); }, static_cast<std::int32_t>(0x80020005));
  expect_code([] { AutoValue().as_object(); }, static_cast<std::int32_t>(0x80020005));
  // A member of something that is not an object names the member, as a reader's log line needs.
  EXPECT_NE(error_of([] { AutoValue().get("FullName"); }).find("FullName"), std::string::npos);
  EXPECT_THROW(AutoObject().get("Visible"), AutomationError);
}

constexpr std::int32_t kTypeMismatch = static_cast<std::int32_t>(0x80020005);
constexpr std::int32_t kExcelNa = static_cast<std::int32_t>(0x800A07FA);  // #N/A

// A spreadsheet cell may hold money, a decimal or an error; readers take the numbers as reals.
TEST(AutoValueTest, CurrencyAndDecimalReadAsRealsAndErrorsAsTheirCode) {
  struct Case {
    AutoValue value;
    AutoValue::Kind kind;
    double real;
    const char* describe;
  } cases[] = {
      {AutoCurrency{123400}, AutoValue::Kind::currency, 12.34, "12.34"},
      {AutoCurrency{-5}, AutoValue::Kind::currency, -0.0005, "-0.0005"},
      {AutoCurrency{70000}, AutoValue::Kind::currency, 7.0, "7"},
      {AutoDecimal::parse("-123.4500"), AutoValue::Kind::decimal, -123.45, "-123.4500"},
      {AutoDecimal::parse("0.125"), AutoValue::Kind::decimal, 0.125, "0.125"},
      {AutoDecimal::parse("79228162514264337593543950335"), AutoValue::Kind::decimal,
       7.9228162514264338e28, "79228162514264337593543950335"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.kind(), c.kind) << c.describe;
    EXPECT_DOUBLE_EQ(c.value.as_real(), c.real) << c.describe;
    EXPECT_EQ(c.value.describe(), c.describe);
  }
  // Whole amounts are integers, as a whole real is; a fraction is not.
  EXPECT_EQ(AutoValue(AutoCurrency{70000}).as_int(), 7);
  EXPECT_EQ(AutoValue(AutoDecimal::parse("-42.00")).as_int(), -42);
  expect_code([] { AutoValue(AutoCurrency{123400}).as_int(); }, kTypeMismatch);
  expect_code([] { AutoValue(AutoDecimal::parse("0.5")).as_int(); }, kTypeMismatch);
  EXPECT_EQ(AutoValue(AutoCurrency{123400}).as_currency().ten_thousandths, 123400);
  expect_code([] { AutoValue(12.34).as_currency(); }, kTypeMismatch);
  expect_code([] { AutoValue(AutoCurrency{1}).as_decimal(); }, kTypeMismatch);

  // An error cell is no number: only its code reads.
  const AutoValue na(AutoError{kExcelNa});
  EXPECT_EQ(na.kind(), AutoValue::Kind::error);
  EXPECT_EQ(na.as_error_code(), kExcelNa);
  EXPECT_EQ(na.describe(), "Error(0x800A07FA)");
  expect_code([&] { na.as_real(); }, kTypeMismatch);
  expect_code([&] { na.as_int(); }, kTypeMismatch);
  expect_code([] { AutoValue(2042).as_error_code(); }, kTypeMismatch);
}

TEST(AutoValueTest, CurrencyAndDecimalTextRoundTripsToTheLimits) {
  struct Case {
    const char* in;
    const char* out;
  } currencies[] = {
      {"12.34", "12.34"},
      {"+12.3400", "12.34"},
      {"-0.0001", "-0.0001"},
      {"0", "0"},
      {"-0.0", "0"},
      {"922337203685477.5807", "922337203685477.5807"},
      {"-922337203685477.5808", "-922337203685477.5808"},
  };
  for (const auto& c : currencies) EXPECT_EQ(AutoCurrency::parse(c.in).text(), c.out) << c.in;
  EXPECT_EQ(AutoCurrency::parse("-922337203685477.5808").ten_thousandths,
            std::numeric_limits<std::int64_t>::min());
  for (const char* bad : {"", "-", "1.", ".5", "1.23456", "922337203685477.5808",
                          "-922337203685477.5809", "1e3", "12,5", " 1"})
    EXPECT_THROW(AutoCurrency::parse(bad), std::invalid_argument) << bad;

  Case decimals[] = {
      {"0.10", "0.10"},
      {"-0.000", "0.000"},
      {"18446744073709551616", "18446744073709551616"},  // the first magnitude past 64 bits
      {"-7.9228162514264337593543950335", "-7.9228162514264337593543950335"},
      {"0.0000000000000000000000000001", "0.0000000000000000000000000001"},
  };
  for (const auto& c : decimals) EXPECT_EQ(AutoDecimal::parse(c.in).text(), c.out) << c.in;
  const AutoDecimal past64 = AutoDecimal::parse("18446744073709551616");
  EXPECT_EQ(past64.hi, 1u);
  EXPECT_EQ(past64.lo, 0u);
  EXPECT_EQ(AutoDecimal::parse("1.50").scale, 2);
  EXPECT_NE(AutoDecimal::parse("1.5"), AutoDecimal::parse("1.50"));
  for (const char* bad :
       {"", "x", "1.", "79228162514264337593543950336", "0.00000000000000000000000000001", "1e5"})
    EXPECT_THROW(AutoDecimal::parse(bad), std::invalid_argument) << bad;
}

TEST(AutoDateTimeTest, IsoTextKeepsTheOffsetItWasGiven) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"2024-03-01T09:05:07", "2024-03-01T09:05:07"},
      {"2024-03-01 09:05:07", "2024-03-01T09:05:07"},
      {"2024-03-01T09:05:07.654321", "2024-03-01T09:05:07"},
      {"2024-03-01T09:05:07Z", "2024-03-01T09:05:07+00:00"},
      {"2024-03-01T23:30:00+02:00", "2024-03-01T23:30:00+02:00"},
      {"2024-03-01T01:00:00-05:30", "2024-03-01T01:00:00-05:30"},
      {"2024-02-29T12:00", "2024-02-29T12:00:00"},
      {"2024-03-01", "2024-03-01T00:00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(AutoDateTime::parse(c.in).iso_text(), c.out) << c.in;
  EXPECT_FALSE(AutoDateTime::parse("2024-03-01T09:05:07").utc_offset);
  EXPECT_EQ(AutoDateTime::parse("2024-03-01T09:05:07-01:00").utc_offset, std::chrono::minutes(-60));

  for (const char* bad : {"", "x", "2024-13-01", "2023-02-29", "2024-03-01T25:00",
                          "2024-03-01T09:05:07+5", "2024-03-01T09:05:07 ", "2024-3-01"})
    EXPECT_THROW(AutoDateTime::parse(bad), std::invalid_argument) << bad;
}

// --- the stand-in runtime ------------------------------------------------------------------------

class StandinAutomationTest : public ::testing::Test {
 protected:
  AutomationRuntime& rt() { return session.runtime(); }

  StandinComSession session;
  ComApartment apartment{session.runtime()};
};

TEST_F(StandinAutomationTest, CallsNeedAnApartmentOnTheCallingThread) {
  session.set_app(kApp, document_app(Json::array({doc_app_instance("a", true)})));
  AutoObject app = rt().get_active_object(kApp);
  rt().uninitialize_apartment();
  expect_code([&] { rt().get_active_object(kApp); }, standin::CO_E_NOTINITIALIZED_CODE);
  expect_code([&] { app.get("Visible"); }, standin::CO_E_NOTINITIALIZED_CODE);
  rt().initialize_apartment();
  EXPECT_TRUE(app.get("Visible").as_bool());

  // An object belongs to the thread that obtained it.
  std::int32_t code = 0;
  std::thread other([&] {
    ComApartment there(rt());
    try {
      app.get("Visible");
    } catch (const AutomationError& e) {
      code = e.code();
    }
  });
  other.join();
  EXPECT_EQ(code, standin::RPC_E_WRONG_THREAD_CODE);
}

TEST_F(StandinAutomationTest, ActiveObjectIsTheNamedOrFirstRunningInstance) {
  // A name that cannot be a state file of the session is no ProgID.
  for (const char* bad : {"../escape", "a/b", "", "rot", ".hidden"})
    expect_code([&] { rt().get_active_object(bad); }, standin::CO_E_CLASSSTRING_CODE);

  session.set_app(kApp, document_app(Json::array()));
  expect_code([&] { rt().get_active_object(kApp); }, standin::MK_E_UNAVAILABLE_CODE);

  Json stopped = doc_app_instance("stopped", true);
  stopped["running"] = false;
  Json first = doc_app_instance("first", true);
  first["name"] = "First";
  Json second = doc_app_instance("second", true);
  second["name"] = "Second";
  session.set_app(kApp, document_app(Json::array({stopped, first, second})));
  EXPECT_EQ(rt().get_active_object(kApp).get("Name").as_text(), "First");

  session.update_app(kApp, [](Json& s) { s["active_instance"] = "second"; });
  EXPECT_EQ(rt().get_active_object(kApp).get("Name").as_text(), "Second");
  // An active instance that stopped gives way to the first one still running.
  session.update_app(kApp, [](Json& s) { s["instances"][2]["running"] = false; });
  EXPECT_EQ(rt().get_active_object(kApp).get("Name").as_text(), "First");
}

TEST_F(StandinAutomationTest, ObjectsAnswerFromTheStateOfEachCall) {
  Json inst = doc_app_instance("a", false, Json::array({doc_app_document("C:\\D\\one.txt", "1")}));
  session.set_app(kApp, document_app(Json::array({inst})));
  AutoObject app = rt().get_active_object(kApp);
  AutoObject doc = app.get("ActiveDocument").as_object();
  EXPECT_FALSE(app.get("Visible").truthy());

  session.update_app(kApp, [](Json& s) {
    s["instances"][0]["visible"] = -1;  // visibility reported as a number counts by its truth
    s["instances"][0]["documents"][0]["full_name"] = "C:\\D\\renamed.txt";
    s["instances"][0]["documents"][0]["id"] = "C:\\D\\one.txt";
  });
  EXPECT_EQ(app.get("Visible").kind(), AutoValue::Kind::integer);
  EXPECT_TRUE(app.get("Visible").truthy());
  EXPECT_EQ(doc.get("FullName").as_text(), "C:\\D\\renamed.txt");

  // A closed document disconnects; a quit application no longer answers.
  session.update_app(kApp, [](Json& s) { s["instances"][0]["documents"] = Json::array(); });
  expect_code([&] { doc.get("FullName"); }, standin::RPC_E_DISCONNECTED_CODE);
  EXPECT_TRUE(app.get("ActiveDocument").is_empty());
  session.update_app(kApp, [](Json& s) { s["instances"] = Json::array(); });
  expect_code([&] { app.get("Visible"); }, standin::RPC_S_SERVER_UNAVAILABLE_CODE);
}

// A reader walks many members of one document; the state is parsed once per version of the file,
// and a rewrite still answers the very next call.
TEST_F(StandinAutomationTest, MemberAccessesParseTheStateOncePerVersion) {
  Json inst = doc_app_instance("a", true, Json::array({doc_app_document("C:\\D\\one.txt", "1")}));
  inst["name"] = "AAAA";
  session.set_app(kApp, document_app(Json::array({inst})));
  AutoObject app = rt().get_active_object(kApp);
  AutoValue doc = app.get("ActiveDocument");
  const auto parses = session.runtime().state_parses();
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(doc.get("FullName").as_text(), "C:\\D\\one.txt");
    EXPECT_EQ(app.get("Name").as_text(), "AAAA");
  }
  EXPECT_EQ(session.runtime().state_parses(), parses);

  // Rewrites of the same size, one right after the other: each shows at the next call.
  for (const char* name : {"BBBB", "CCCC", "AAAA", "BBBB"}) {
    session.update_app(kApp, [&](Json& s) { s["instances"][0]["name"] = name; });
    EXPECT_EQ(app.get("Name").as_text(), name);
  }
  EXPECT_EQ(session.runtime().state_parses(), parses + 4);
}

TEST_F(StandinAutomationTest, DocumentApplicationModel) {
  Json one = doc_app_document("C:\\Docs\\Café notes.txt", "Crème brûlée recipe");
  one["properties"] = {{"Title", "Dessert"},
                       {"Creation Date", {{"$datetime", "2024-05-01T08:30:00+02:00"}}},
                       {"Last Print Date", {{"$datetime", "2024-05-02T10:00:00"}}},
                       {"Pages", 3},
                       {"Empty", nullptr}};
  Json two = doc_app_document("https://host/sites/x/Plan.txt", "plan");
  two["id"] = "plan";
  Json inst = doc_app_instance("a", true, Json::array({one, two}));
  inst["active_document"] = "plan";
  session.set_app(kApp, document_app(Json::array({inst})));

  AutoObject app = rt().get_active_object(kApp);
  AutoValue docs = app.get("Documents");
  EXPECT_EQ(docs.get("Count").as_int(), 2);
  EXPECT_EQ(docs.item({2}).get("Name").as_text(), "Plan.txt");
  EXPECT_EQ(docs.call("Item", {"Plan.txt"}).get("FullName").as_text(),
            "https://host/sites/x/Plan.txt");
  expect_code([&] { docs.item({3}); }, standin::DISP_E_BADINDEX_CODE);
  expect_code([&] { docs.item({0}); }, standin::DISP_E_BADINDEX_CODE);
  ASSERT_EQ(docs.enumerate().size(), 2u);
  EXPECT_EQ(docs.enumerate()[0].get("Path").as_text(), "C:\\Docs");

  EXPECT_EQ(app.get("ActiveDocument").get("Name").as_text(), "Plan.txt");
  AutoValue doc = docs.item({1});
  EXPECT_EQ(doc.get("Application").get("Documents").get("Count").as_int(), 2);

  // Positions count characters, not bytes; a range past the end stops at the end.
  EXPECT_EQ(doc.get("Content").get("End").as_int(), 19);
  EXPECT_EQ(doc.call("Range", {0, 5}).get("Text").as_text(), "Crème");
  EXPECT_EQ(doc.call("Range", {6, 1000}).get("Text").as_text(), "brûlée recipe");
  EXPECT_EQ(doc.call("Range", {6, 1000}).get("End").as_int(), 19);
  EXPECT_EQ(doc.call("Range").get("Text").as_text(), doc.get("Content").get("Text").as_text());

  AutoValue props = doc.get("Properties");
  EXPECT_EQ(props.item({"Title"}).get("Value").as_text(), "Dessert");
  EXPECT_EQ(props.item({"Creation Date"}).get("Value").as_date_time().iso_text(),
            "2024-05-01T08:30:00+02:00");
  EXPECT_EQ(props.item({"Last Print Date"}).get("Value").as_date_time().iso_text(),
            "2024-05-02T10:00:00");
  EXPECT_EQ(props.item({"Pages"}).get("Value").as_int(), 3);
  EXPECT_TRUE(props.item({"Empty"}).get("Value").is_empty());
  EXPECT_EQ(props.item({1}).get("Name").as_text(), "Title");
  expect_code([&] { props.item({"Author"}); }, standin::DISP_E_BADINDEX_CODE);

  expect_code([&] { doc.get("Nonsense"); }, standin::DISP_E_UNKNOWNNAME_CODE);
  expect_code([&] { doc.put("FullName", "x"); }, standin::DISP_E_EXCEPTION_CODE);
  expect_code([&] { app.item({1}); }, standin::DISP_E_UNKNOWNNAME_CODE);

  // A put reaches the state, where the next reader (or the scenario) sees it.
  app.put("Visible", false);
  EXPECT_EQ(session.app(kApp)["instances"][0]["visible"], false);
  EXPECT_FALSE(app.get("Visible").truthy());
}

TEST_F(StandinAutomationTest, StateWritesMoneyDecimalsAndErrorsAsTaggedObjects) {
  Json doc = doc_app_document("C:\\Books\\ledger.xlsx");
  doc["properties"] = {{"Price", {{"$currency", "1234.5678"}}},
                       {"Rate", {{"$decimal", "-0.0625"}}},
                       {"Lookup", {{"$error", kExcelNa}}},
                       {"Unsigned", {{"$error", 0x800A07FAu}}},
                       {"Too precise", {{"$currency", "1.23456"}}},
                       {"Code as text", {{"$error", "2042"}}},
                       {"Two tags", {{"$currency", "1"}, {"$decimal", "1"}}}};
  session.set_app(kApp,
                  document_app(Json::array({doc_app_instance("a", true, Json::array({doc}))})));
  AutoValue props = rt().get_active_object(kApp).get("ActiveDocument").get("Properties");
  const auto value = [&](const char* name) { return props.item({name}).get("Value"); };

  EXPECT_EQ(value("Price").as_currency().ten_thousandths, 12345678);
  EXPECT_DOUBLE_EQ(value("Price").as_real(), 1234.5678);
  EXPECT_EQ(value("Rate").as_decimal().text(), "-0.0625");
  EXPECT_DOUBLE_EQ(value("Rate").as_real(), -0.0625);
  EXPECT_EQ(value("Lookup").as_error_code(), kExcelNa);
  EXPECT_EQ(value("Unsigned").as_error_code(), kExcelNa);
  for (const char* bad : {"Too precise", "Code as text", "Two tags"})
    expect_code([&] { value(bad); }, standin::E_FAIL_CODE);

  // A put stores the tagged form, which reads back as the same value.
  AutoObject app = rt().get_active_object(kApp);
  for (const AutoValue& v : {AutoValue(AutoCurrency{-5}), AutoValue(AutoDecimal::parse("2.50")),
                             AutoValue(AutoError{kExcelNa})}) {
    app.put("Visible", v);
    EXPECT_EQ(app.get("Visible").describe(), v.describe());
  }
  EXPECT_EQ(session.app(kApp)["instances"][0]["visible"], (Json{{"$error", kExcelNa}}));
}

TEST_F(StandinAutomationTest, ActiveDocumentDefaultsToTheFirstAndCanBeNone) {
  Json inst = doc_app_instance("a", true, Json::array({doc_app_document("C:\\a.txt")}));
  session.set_app(kApp, document_app(Json::array({inst})));
  AutoObject app = rt().get_active_object(kApp);
  EXPECT_EQ(app.get("ActiveDocument").get("FullName").as_text(), "C:\\a.txt");
  session.update_app(kApp, [](Json& s) { s["instances"][0]["active_document"] = nullptr; });
  EXPECT_TRUE(app.get("ActiveDocument").is_empty());
  session.update_app(kApp, [](Json& s) { s["instances"][0].erase("documents"); });
  EXPECT_TRUE(app.get("ActiveDocument").is_empty());
  EXPECT_EQ(app.get("Documents").get("Count").as_int(), 0);
}

TEST_F(StandinAutomationTest, ModelIsChosenByStateOrProgId) {
  session.set_app(kApp, Json{{"instances", Json::array({doc_app_instance("a", true)})}});
  EXPECT_NE(error_of([&] { rt().get_active_object(kApp); }).find("no stand-in application model"),
            std::string::npos);
  session.set_app(kApp, Json{{"model", "nonesuch"}, {"instances", Json::array({Json::object()})}});
  EXPECT_THROW(rt().get_active_object(kApp), AutomationError);
  auto file = session.dir() / "com" / (std::string(kApp) + ".json");
  std::ofstream(file) << "{ broken";
  EXPECT_NE(error_of([&] { rt().get_active_object(kApp); }).find("stand-in state unreadable"),
            std::string::npos);

  // A format this program does not know is refused, and registers nothing in the table.
  Json future = document_app(
      Json::array({doc_app_instance("a", true, Json::array({doc_app_document("C:\\a.txt")}))}));
  future["version"] = 2;
  standin::write_state(file, future);
  EXPECT_NE(error_of([&] { rt().get_active_object(kApp); }).find("unsupported \"version\""),
            std::string::npos);
  EXPECT_TRUE(rt().running_object_names().empty());
  future.erase("version");
  standin::write_state(file, future);
  EXPECT_THROW(rt().get_active_object(kApp), AutomationError);
  future["version"] = 1;
  standin::write_state(file, future);
  EXPECT_EQ(rt().running_object_names(), std::vector<std::string>{"C:\\a.txt"});
  standin::write_state(standin::rot_state_file(session.dir()), Json{{"version", 9}});
  EXPECT_NE(error_of([&] { rt().running_object_names(); }).find("com/rot.json"), std::string::npos);
}

TEST_F(StandinAutomationTest, CreatingAnObjectStartsOrReusesAnInstance) {
  session.set_app(kApp, document_app(Json::array()));
  AutoObject created = rt().create_object(kApp);
  EXPECT_FALSE(created.get("Visible").truthy());
  EXPECT_EQ(created.get("Documents").get("Count").as_int(), 0);
  Json state = session.app(kApp);
  ASSERT_EQ(state["instances"].size(), 1u);
  EXPECT_EQ(state["instances"][0]["id"], "created-1");
  // The new instance runs from now on, so it is also the active object.
  EXPECT_FALSE(rt().get_active_object(kApp).get("Visible").truthy());
  rt().create_object(kApp);
  EXPECT_EQ(session.app(kApp)["instances"].size(), 2u);

  // A single-instance server hands out the instance that runs.
  Json inst = doc_app_instance("main", true);
  inst["name"] = "Main";
  Json single = document_app(Json::array({inst}));
  single["on_create"] = "active_instance";
  session.set_app(kApp, single);
  EXPECT_EQ(rt().create_object(kApp).get("Name").as_text(), "Main");
  EXPECT_EQ(session.app(kApp)["instances"].size(), 1u);

  single["faults"] = {{"CoCreateInstance", {{"fail", "Server execution failed"}}}};
  session.set_app(kApp, single);
  EXPECT_EQ(error_of([&] { rt().create_object(kApp); }), "Server execution failed");
}

TEST_F(StandinAutomationTest, RunningObjectTableListsOpenDocumentsInOrder) {
  Json hidden_doc = doc_app_document("C:\\x\\kept-out.txt");
  hidden_doc["rot"] = false;
  Json cloud = doc_app_document("https://host/a.txt");
  cloud["rot_name"] = "https://host/a.txt?web=1";
  Json stopped = doc_app_instance("s", true, Json::array({doc_app_document("C:\\stopped.txt")}));
  stopped["running"] = false;
  session.set_app("B.App", document_app(Json::array({doc_app_instance(
                               "b1", true, Json::array({doc_app_document("C:\\b\\one.txt")}))})));
  session.set_app(
      "A.App",
      document_app(Json::array(
          {doc_app_instance("a1", false,
                            Json::array({doc_app_document("C:\\a\\1.txt"), hidden_doc, cloud})),
           stopped})));
  session.set_rot(
      {{"entries", Json::array({{{"display_name", "!{0002DF01-0000-0000-C000-000000000046}"}}})}});

  EXPECT_EQ(rt().running_object_names(),
            (std::vector<std::string>{"!{0002DF01-0000-0000-C000-000000000046}", "C:\\a\\1.txt",
                                      "https://host/a.txt?web=1", "C:\\b\\one.txt"}));

  AutoObject doc = rt().bind_running_object("C:\\b\\one.txt");
  EXPECT_EQ(doc.get("FullName").as_text(), "C:\\b\\one.txt");
  EXPECT_TRUE(doc.get("Application").get("Visible").truthy());
  EXPECT_EQ(rt().bind_running_object("https://host/a.txt?web=1").get("FullName").as_text(),
            "https://host/a.txt");
  // An entry that stands for nothing the session models cannot be bound; neither can a name the
  // table does not hold.
  expect_code([&] { rt().bind_running_object("!{0002DF01-0000-0000-C000-000000000046}"); },
              standin::MK_E_UNAVAILABLE_CODE);
  expect_code([&] { rt().bind_running_object("C:\\x\\kept-out.txt"); },
              standin::MK_E_UNAVAILABLE_CODE);
  expect_code([&] { rt().bind_running_object("C:\\stopped.txt"); }, standin::MK_E_UNAVAILABLE_CODE);
}

TEST_F(StandinAutomationTest, RunningObjectTableFaultsAndExplicitTargets) {
  Json broken = doc_app_document("C:\\broken.txt");
  broken["faults"] = {{"BindToObject", {{"fail", "The object is not available"}}}};
  Json nameless = doc_app_document("C:\\nameless.txt");
  nameless["faults"] = {{"GetDisplayName", {{"fail", "no name"}}}};
  Json inst = doc_app_instance("a", true, Json::array({broken, nameless}));
  inst["name"] = "Target";
  session.set_app(kApp, document_app(Json::array({inst})));
  session.set_rot(
      {{"entries",
        Json::array({{{"display_name", "alias.txt"},
                      {"prog_id", kApp},
                      {"instance", "a"},
                      {"document", "C:\\broken.txt"}},
                     {{"display_name", "app-entry"}, {"prog_id", kApp}, {"instance", "a"}}})}});

  EXPECT_EQ(rt().running_object_names(),
            (std::vector<std::string>{"alias.txt", "app-entry", "C:\\broken.txt", ""}));
  EXPECT_EQ(error_of([&] { rt().bind_running_object("C:\\broken.txt"); }),
            "The object is not available");
  expect_code([&] { rt().bind_running_object("C:\\nameless.txt"); },
              standin::MK_E_UNAVAILABLE_CODE);
  // An explicit entry binds what it names, untouched by the document's own faults.
  EXPECT_EQ(rt().bind_running_object("alias.txt").get("FullName").as_text(), "C:\\broken.txt");
  EXPECT_EQ(rt().bind_running_object("app-entry").get("Name").as_text(), "Target");

  session.set_rot({{"faults", {{"EnumRunning", {{"fail", "table unavailable"}}}}}});
  EXPECT_EQ(error_of([&] { rt().running_object_names(); }), "table unavailable");
  EXPECT_THROW(rt().bind_running_object("C:\\broken.txt"), AutomationError);
}

TEST_F(StandinAutomationTest, FaultsApplyFromTheNarrowestScope) {
  Json doc1 = doc_app_document("C:\\one.txt");
  doc1["faults"] = {{"FullName", {{"fail", "document scope"}, {"code", -2146822163}}}};
  Json doc2 = doc_app_document("C:\\two.txt");
  Json inst = doc_app_instance("a", true, Json::array({doc1, doc2}));
  inst["faults"] = {{"Document.FullName", {{"fail", "instance scope"}}}};
  Json state = document_app(Json::array({inst}));
  state["faults"] = {{"Name", {{"fail", "file scope"}}}, {"GetActiveObject", {{"hang_ms", 1}}}};
  session.set_app(kApp, state);

  AutoObject app = rt().get_active_object(kApp);
  AutoValue docs = app.get("Documents");
  try {
    docs.item({1}).get("FullName");
    ADD_FAILURE();
  } catch (const AutomationError& e) {
    EXPECT_STREQ(e.what(), "document scope");
    EXPECT_EQ(e.code(), -2146822163);
  }
  EXPECT_EQ(error_of([&] { docs.item({2}).get("FullName"); }), "instance scope");
  EXPECT_EQ(error_of([&] { app.get("Name"); }), "file scope");
  EXPECT_EQ(error_of([&] { docs.item({2}).get("Name"); }), "file scope");
  // "Type.Member" keys hit only that type: the Application has no FullName fault.
  expect_code([&] { app.get("FullName"); }, standin::DISP_E_UNKNOWNNAME_CODE);
  // The default member and the enumeration have fault keys too.
  session.update_app(kApp, [](Json& s) {
    s["faults"] = {{"Documents.Item", {{"fail", "no item"}}}, {"_NewEnum", {{"fail", "no enum"}}}};
  });
  EXPECT_EQ(error_of([&] { docs.item({1}); }), "no item");
  EXPECT_EQ(error_of([&] { docs.enumerate(); }), "no enum");
}

// A clock whose sleeps run a step of the scenario, so a test can change the state while a member
// hangs.
class ScenarioClock final : public Clock {
 public:
  SysTime now() const override { return std::chrono::system_clock::now(); }
  void sleep_for(Seconds d) override {
    slept.push_back(d.count());
    if (during_sleep) during_sleep();
  }
  std::vector<double> slept;
  std::function<void()> during_sleep;
};

TEST(StandinAutomationHangTest, HangWaitsThenAnswersFromTheStateAsItIsThen) {
  ScenarioClock clock;
  StandinComSession session(clock);
  ComApartment apartment(session.runtime());
  Json inst = doc_app_instance("a", true, Json::array({doc_app_document("C:\\before.txt")}));
  inst["faults"] = {{"ActiveDocument", {{"hang_ms", 5000}}}};
  session.set_app(kApp, document_app(Json::array({inst})));
  AutoObject app = session.runtime().get_active_object(kApp);

  clock.during_sleep = [&] {
    session.update_app(
        kApp, [](Json& s) { s["instances"][0]["documents"][0]["full_name"] = "C:\\after.txt"; });
  };
  EXPECT_EQ(app.get("ActiveDocument").get("FullName").as_text(), "C:\\after.txt");
  EXPECT_EQ(clock.slept, std::vector<double>{5.0});

  // Hang and failure together: the failure comes after the wait.
  session.update_app(kApp, [](Json& s) {
    s["instances"][0]["faults"] = {{"Visible", {{"hang_ms", 250}, {"fail", "busy"}}}};
  });
  clock.during_sleep = nullptr;
  EXPECT_EQ(error_of([&] { app.get("Visible"); }), "busy");
  EXPECT_EQ(clock.slept, (std::vector<double>{5.0, 0.25}));
}

TEST(StandinAutomationHangTest, HangBlocksTheCallerOnTheRealClock) {
  StandinComSession session;
  ComApartment apartment(session.runtime());
  Json inst = doc_app_instance("a", true);
  inst["faults"] = {{"Visible", {{"hang_ms", 150}}}};
  session.set_app(kApp, document_app(Json::array({inst})));
  AutoObject app = session.runtime().get_active_object(kApp);
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(app.get("Visible").truthy());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
}

}  // namespace
}  // namespace orvane
