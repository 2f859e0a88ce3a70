#include "support/standin_com.h"

#include "platform/standin/apps/document_app.h"
#include "platform/standin/session.h"

namespace orvane::test {

StandinComSession::StandinComSession(Clock& clock) {
  std::filesystem::create_directories(dir() / "com");
  runtime_ = std::make_unique<standin::StandinAutomationRuntime>(dir(), clock);
}

namespace {
// The files carry their format version; a test that leaves it out gets the current one.
Json versioned(const Json& state) {
  Json out = state;
  if (out.is_object() && !out.contains("version")) out["version"] = standin::COM_FORMAT_VERSION;
  return out;
}
}  // namespace

void StandinComSession::set_app(const std::string& prog_id, const Json& state) {
  standin::write_state(standin::com_state_file(dir(), prog_id), versioned(state));
}

Json StandinComSession::app(const std::string& prog_id) const {
  auto state = standin::read_state(standin::com_state_file(dir(), prog_id));
  return state ? *state : Json();
}

void StandinComSession::update_app(const std::string& prog_id,
                                   const std::function<void(Json&)>& change) {
  Json state = app(prog_id);
  change(state);
  set_app(prog_id, state);
}

void StandinComSession::remove_app(const std::string& prog_id) {
  std::filesystem::remove(standin::com_state_file(dir(), prog_id));
}

void StandinComSession::set_rot(const Json& rot) {
  standin::write_state(standin::rot_state_file(dir()), versioned(rot));
}

Json document_app(const Json& instances) {
  return Json{{"version", standin::COM_FORMAT_VERSION},
              {"model", standin::DOCUMENT_APP_MODEL},
              {"instances", instances}};
}

Json doc_app_instance(const std::string& id, bool visible, const Json& documents) {
  return Json{{"id", id}, {"visible", visible}, {"documents", documents}};
}

Json doc_app_document(const std::string& full_name, const std::string& text) {
  return Json{{"full_name", full_name}, {"text", text}};
}

}  // namespace orvane::test
