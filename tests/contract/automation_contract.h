#pragma once

// What every automation backend promises (platform/automation.h), written once and run against
// each: instantiate AutomationContract with a backend type that has
//   `void start_application()`: runs the contract application below, as just started;
//   `AutomationRuntime& runtime()`;
//   `std::string prog_id()`: the ProgID the application is registered under.
//
// The contract application, the same on every backend:
//   Application: Name (contract_app::APP_NAME), Visible (read/write, false as started),
//     Documents, ActiveDocument (the first document), Fail (raises an exception with the text
//     contract_app::FAILURE_TEXT), Deny (fails with E_ACCESSDENIED).
//   Documents: Count, Item(position) (the default member), _NewEnum.
//   Document: Name, FullName, Range(start, end) (a Range: Start, End, Text), Properties.
//   Properties: Item(name) (the default member); Property: Name, Value.
//   Two documents, contract_app::REPORT and contract_app::NOTES, in this order; the first is in
//   the running object table under its full name and holds contract_app::REPORT_PROPERTIES.
//   Creating an object of the ProgID starts a new instance, not visible, beside the active one.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/automation.h"

namespace orvane::contract {

namespace contract_app {

// Non-ASCII, and a character outside the Basic Multilingual Plane.
inline constexpr const char* APP_NAME =
    "Orvane Pr\xC3\xBC"
    "fserver \xE2\x9C\x93 \xF0\x9F\x93\x84";
inline constexpr const char* FAILURE_TEXT = "The document is locked for editing.";

struct Document {
  const char* name;
  const char* full_name;
  const char* text;
};
inline constexpr Document REPORT = {"report.docx", "C:\\Orvane Tests\\report.docx",
                                    "Quarterly report: revenue up."};
inline constexpr Document NOTES = {"notes.docx", "C:\\Orvane Tests\\notes.docx",
                                   "Call the client."};

// One document property of every value kind an application hands over, with the value's kind and
// printable form.
struct Property {
  const char* name;
  AutoValue::Kind kind;
  const char* described;
};
inline constexpr Property REPORT_PROPERTIES[] = {
    {"Title", AutoValue::Kind::text, "'Quartalsbericht \xE2\x9C\x93'"},
    {"Pages", AutoValue::Kind::integer, "3"},
    {"Balance", AutoValue::Kind::integer, "-1099511627776"},
    {"Ratio", AutoValue::Kind::real, "0.25"},
    {"Final", AutoValue::Kind::boolean, "True"},
    {"Created", AutoValue::Kind::date_time, "2024-03-05T14:30:15"},
    {"Price", AutoValue::Kind::currency, "12.34"},
    {"Amount", AutoValue::Kind::decimal, "-123.4500"},
    {"Lookup", AutoValue::Kind::error, "Error(0x800A07FA)"},
    {"Reviewer", AutoValue::Kind::empty, "None"},
};

// HRESULTs the contract names.
inline constexpr std::int32_t DISP_E_EXCEPTION_CODE = static_cast<std::int32_t>(0x80020009);
inline constexpr std::int32_t DISP_E_UNKNOWNNAME_CODE = static_cast<std::int32_t>(0x80020006);
inline constexpr std::int32_t DISP_E_BADINDEX_CODE = static_cast<std::int32_t>(0x8002000B);
inline constexpr std::int32_t E_ACCESSDENIED_CODE = static_cast<std::int32_t>(0x80070005);
inline constexpr std::int32_t MK_E_UNAVAILABLE_CODE = static_cast<std::int32_t>(0x800401E3);
inline constexpr std::int32_t CO_E_CLASSSTRING_CODE = static_cast<std::int32_t>(0x800401F3);
inline constexpr std::int32_t CO_E_NOTINITIALIZED_CODE = static_cast<std::int32_t>(0x800401F0);
inline constexpr std::int32_t EXCEL_NA_CODE = static_cast<std::int32_t>(0x800A07FA);

}  // namespace contract_app

// The failure a call ends in, or none.
inline std::optional<AutomationError> automation_failure_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const AutomationError& e) {
    return e;
  }
  return std::nullopt;
}

template <class Backend>
class AutomationContract : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(backend.start_application());
    apartment.emplace(backend.runtime());
  }
  // The test's objects are gone by now; the apartment goes before the backend.
  void TearDown() override { apartment.reset(); }

  AutomationRuntime& runtime() { return backend.runtime(); }
  AutoObject app() { return runtime().get_active_object(backend.prog_id()); }

  Backend backend;
  std::optional<ComApartment> apartment;
};
TYPED_TEST_SUITE_P(AutomationContract);

TYPED_TEST_P(AutomationContract, TheActiveObjectIsTheRunningApplication) {
  const AutoObject app = this->app();
  ASSERT_TRUE(app);
  EXPECT_EQ(app.get("Name").as_text(), contract_app::APP_NAME);
  EXPECT_FALSE(app.get("Visible").truthy());
  const AutoValue active = app.get("ActiveDocument");
  ASSERT_EQ(active.kind(), AutoValue::Kind::object);
  EXPECT_EQ(active.get("FullName").as_text(), contract_app::REPORT.full_name);
}

TYPED_TEST_P(AutomationContract, PutThenGetSeesTheNewValue) {
  const AutoObject app = this->app();
  app.put("Visible", true);
  EXPECT_TRUE(app.get("Visible").as_bool());
  // Another handle to the same application sees it too.
  EXPECT_TRUE(this->app().get("Visible").as_bool());
  app.put("Visible", false);
  EXPECT_FALSE(app.get("Visible").as_bool());
}

// Range(start, end) as a parameterised property and as a method: first argument first.
TYPED_TEST_P(AutomationContract, ArgumentsArePassedInTheirOrder) {
  const AutoValue report = this->app().get("Documents").item({1});
  const AutoValue head = report.get("Range", {0, 9});
  EXPECT_EQ(head.get("Text").as_text(), "Quarterly");
  EXPECT_EQ(head.get("Start").as_int(), 0);
  EXPECT_EQ(head.get("End").as_int(), 9);
  EXPECT_EQ(report.call("Range", {18, 25}).get("Text").as_text(), "revenue");
}

TYPED_TEST_P(AutomationContract, ACollectionAnswersByItsDefaultMemberAndEnumeration) {
  using contract_app::NOTES;
  using contract_app::REPORT;
  const AutoValue documents = this->app().get("Documents");
  ASSERT_EQ(documents.kind(), AutoValue::Kind::object);
  EXPECT_EQ(documents.get("Count").as_int(), 2);
  EXPECT_EQ(documents.item({2}).get("Name").as_text(), NOTES.name);
  EXPECT_EQ(documents.call("Item", {1}).get("Name").as_text(), REPORT.name);
  std::vector<std::string> full_names;
  for (const AutoValue& document : documents.enumerate())
    full_names.push_back(document.get("FullName").as_text());
  EXPECT_EQ(full_names, (std::vector<std::string>{REPORT.full_name, NOTES.full_name}));
  EXPECT_EQ(documents.item({2}).call("Range", {0, 4}).get("Text").as_text(), "Call");
}

TYPED_TEST_P(AutomationContract, ReadsEveryValueKindTheApplicationHandsOver) {
  const AutoValue properties = this->app().get("ActiveDocument").get("Properties");
  for (const auto& p : contract_app::REPORT_PROPERTIES) {
    SCOPED_TRACE(p.name);
    const AutoValue property = properties.item({p.name});
    EXPECT_EQ(property.get("Name").as_text(), p.name);
    const AutoValue value = property.get("Value");
    EXPECT_EQ(value.kind(), p.kind);
    EXPECT_EQ(value.describe(), p.described);
  }
  const auto value = [&](const char* name) { return properties.item({name}).get("Value"); };
  EXPECT_EQ(value("Balance").as_int(), -(std::int64_t{1} << 40));
  EXPECT_DOUBLE_EQ(value("Ratio").as_real(), 0.25);
  EXPECT_EQ(value("Price").as_currency().ten_thousandths, 123400);
  EXPECT_EQ(value("Amount").as_decimal(), AutoDecimal::parse("-123.4500"));
  EXPECT_EQ(value("Lookup").as_error_code(), contract_app::EXCEL_NA_CODE);
  // A date-time without an offset stays a wall-clock reading.
  EXPECT_EQ(value("Created").as_date_time(), AutoDateTime::parse("2024-03-05T14:30:15"));
}

TYPED_TEST_P(AutomationContract, FailuresCarryTheHresultAndTheExceptionText) {
  const AutoObject app = this->app();
  const auto raised = automation_failure_of([&] { app.call("Fail"); });
  ASSERT_TRUE(raised) << "Fail did not fail";
  EXPECT_EQ(raised->code(), contract_app::DISP_E_EXCEPTION_CODE);
  EXPECT_THAT(raised->what(), ::testing::HasSubstr(contract_app::FAILURE_TEXT));

  struct FailureCase {
    const char* name;
    std::function<void()> call;
    std::int32_t code;
  };
  const std::string missing_prog_id = "Orvane.NoSuchProgId";
  const FailureCase cases[] = {
      {"member the object does not have", [&] { app.get("NoSuchMember"); },
       contract_app::DISP_E_UNKNOWNNAME_CODE},
      {"plain failure", [&] { app.call("Deny"); }, contract_app::E_ACCESSDENIED_CODE},
      {"collection index out of range", [&] { app.get("Documents").item({9}); },
       contract_app::DISP_E_BADINDEX_CODE},
      {"active object of an unknown ProgID",
       [&] { this->runtime().get_active_object(missing_prog_id); },
       contract_app::CO_E_CLASSSTRING_CODE},
      {"new object of an unknown ProgID", [&] { this->runtime().create_object(missing_prog_id); },
       contract_app::CO_E_CLASSSTRING_CODE},
      {"running object the table does not hold",
       [&] { this->runtime().bind_running_object("C:\\Orvane Tests\\missing.docx"); },
       contract_app::MK_E_UNAVAILABLE_CODE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto failure = automation_failure_of(c.call);
    ASSERT_TRUE(failure) << "no failure";
    EXPECT_EQ(failure->code(), c.code) << failure->what();
  }
}

TYPED_TEST_P(AutomationContract, TheRunningObjectTableNamesAndBindsTheOpenDocument) {
  const std::string full_name = contract_app::REPORT.full_name;
  const auto names = this->runtime().running_object_names();
  EXPECT_NE(std::find(names.begin(), names.end(), full_name), names.end())
      << "the document's moniker is not in the running object table";
  const AutoObject document = this->runtime().bind_running_object(full_name);
  ASSERT_TRUE(document);
  EXPECT_EQ(document.get("Name").as_text(), contract_app::REPORT.name);
  EXPECT_EQ(document.get("FullName").as_text(), full_name);
}

TYPED_TEST_P(AutomationContract, CreatingAnObjectStartsAnInstanceBesideTheActiveOne) {
  const AutoObject active = this->app();
  active.put("Visible", true);
  const AutoObject made = this->runtime().create_object(this->backend.prog_id());
  ASSERT_TRUE(made);
  EXPECT_FALSE(made.get("Visible").truthy());
  // The active object is still the instance that ran before.
  EXPECT_TRUE(this->app().get("Visible").truthy());
  active.put("Visible", false);
}

TYPED_TEST_P(AutomationContract, AThreadWithoutAnApartmentCannotReachTheRuntime) {
  std::optional<AutomationError> failure;
  std::thread([&] {
    failure =
        automation_failure_of([&] { this->runtime().get_active_object(this->backend.prog_id()); });
  }).join();
  ASSERT_TRUE(failure) << "no failure";
  EXPECT_EQ(failure->code(), contract_app::CO_E_NOTINITIALIZED_CODE) << failure->what();
}

REGISTER_TYPED_TEST_SUITE_P(AutomationContract, TheActiveObjectIsTheRunningApplication,
                            PutThenGetSeesTheNewValue, ArgumentsArePassedInTheirOrder,
                            ACollectionAnswersByItsDefaultMemberAndEnumeration,
                            ReadsEveryValueKindTheApplicationHandsOver,
                            FailuresCarryTheHresultAndTheExceptionText,
                            TheRunningObjectTableNamesAndBindsTheOpenDocument,
                            CreatingAnObjectStartsAnInstanceBesideTheActiveOne,
                            AThreadWithoutAnApartmentCannotReachTheRuntime);

}  // namespace orvane::contract
