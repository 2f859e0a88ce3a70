#pragma once

// A temporary stand-in session for tests of the automation port and of the readers: writes the
// state of stand-in applications (<session>/com/<ProgID>.json) and of the running object table
// (rot.json), and gives a runtime over that session.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/standin/automation.h"
#include "support/temp_dir.h"
#include "utils/json_text.h"

namespace orvane::test {

class StandinComSession {
 public:
  // A fresh session folder under the system's temporary folder, removed again at destruction.
  // `clock` serves the hangs that the state asks for.
  explicit StandinComSession(Clock& clock = system_clock());
  StandinComSession(const StandinComSession&) = delete;
  StandinComSession& operator=(const StandinComSession&) = delete;

  const std::filesystem::path& dir() const { return folder_.path(); }
  // A stand-in runtime over this session.
  standin::StandinAutomationRuntime& runtime() { return *runtime_; }

  // Replaces the whole state of a ProgID's application ("version" is added when it is missing).
  void set_app(const std::string& prog_id, const Json& state);
  // The current state of a ProgID's application (null when it has none).
  Json app(const std::string& prog_id) const;
  // Changes the state of a ProgID's application in place.
  void update_app(const std::string& prog_id, const std::function<void(Json&)>& change);
  // Removes the ProgID from the session, as if the application were not installed.
  void remove_app(const std::string& prog_id);
  // Replaces rot.json: {"entries": [...], "faults": {...}} ("version" added when missing).
  void set_rot(const Json& rot);

 private:
  TempDir folder_{"orvane-com"};
  std::unique_ptr<standin::StandinAutomationRuntime> runtime_;
};

// State of the generic document application with the given instances.
Json document_app(const Json& instances);
// A running instance of the document application.
Json doc_app_instance(const std::string& id, bool visible, const Json& documents = Json::array());
// An open document of the document application.
Json doc_app_document(const std::string& full_name, const std::string& text = "");

}  // namespace orvane::test
