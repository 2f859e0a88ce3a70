// The automation port's contract (tests/contract/automation_contract.h) on the stand-in desktop's
// runtime: the contract application is the generic document application, written into the
// session as its state file.
#include "contract/automation_contract.h"

#include <cstdint>

#include "support/standin_com.h"

namespace orvane::contract {
namespace {

Json document_state(const contract_app::Document& document) {
  return test::doc_app_document(document.full_name, document.text);
}

// The state form of contract_app::REPORT_PROPERTIES.
Json report_properties() {
  return Json{{"Title", "Quartalsbericht \xE2\x9C\x93"},
              {"Pages", 3},
              {"Balance", -(std::int64_t{1} << 40)},
              {"Ratio", 0.25},
              {"Final", true},
              {"Created", {{"$datetime", "2024-03-05T14:30:15"}}},
              {"Price", {{"$currency", "12.34"}}},
              {"Amount", {{"$decimal", "-123.4500"}}},
              {"Lookup", {{"$error", contract_app::EXCEL_NA_CODE}}},
              {"Reviewer", nullptr}};
}

struct StandinAutomationBackend {
  void start_application() {
    Json report = document_state(contract_app::REPORT);
    report["properties"] = report_properties();
    Json notes = document_state(contract_app::NOTES);
    notes["rot"] = false;  // only the first document registers its moniker
    Json instance = test::doc_app_instance("main", false, Json::array({report, notes}));
    instance["name"] = contract_app::APP_NAME;
    // Members the model does not have, which fail as the contract application's do.
    instance["faults"] = {
        {"Application.Fail", {{"fail", contract_app::FAILURE_TEXT}}},
        {"Application.Deny",
         {{"fail", "Access is denied."}, {"code", contract_app::E_ACCESSDENIED_CODE}}}};
    session.set_app(prog_id(), test::document_app(Json::array({instance})));
  }
  AutomationRuntime& runtime() { return session.runtime(); }
  std::string prog_id() const { return "Orvane.AutomationTest"; }

  test::StandinComSession session;
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Standin, AutomationContract, StandinAutomationBackend);

}  // namespace orvane::contract
