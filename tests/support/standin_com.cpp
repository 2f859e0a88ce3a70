#include "support/standin_com.h"

#include <stdlib.h>
#include <stdexcept>
#include <system_error>

#include "platform/standin/apps/document_app.h"
#include "platform/standin/session.h"

namespace orvane::test {

StandinComSession::StandinComSession(Clock& clock) {
  std::string pattern = (std::filesystem::temp_directory_path() / "orvane-com-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
  dir_ = pattern;
  std::filesystem::create_directories(dir_ / "com");
  runtime_ = std::make_unique<standin::StandinAutomationRuntime>(dir_, clock);
}

StandinComSession::~StandinComSession() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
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
  standin::write_state(standin::com_state_file(dir_, prog_id), versioned(state));
}

Json StandinComSession::app(const std::string& prog_id) const {
  auto state = standin::read_state(standin::com_state_file(dir_, prog_id));
  return state ? *state : Json();
}

void StandinComSession::update_app(const std::string& prog_id,
                                   const std::function<void(Json&)>& change) {
  Json state = app(prog_id);
  change(state);
  set_app(prog_id, state);
}

void StandinComSession::remove_app(const std::string& prog_id) {
  std::filesystem::remove(standin::com_state_file(dir_, prog_id));
}

void StandinComSession::set_rot(const Json& rot) {
  standin::write_state(standin::rot_state_file(dir_), versioned(rot));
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
