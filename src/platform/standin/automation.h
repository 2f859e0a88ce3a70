#pragma once

// The automation runtime of the stand-in desktop. Applications are registered per ProgID as state
// files in <session>/com/ (<ProgID>.json, plus rot.json for extra running-object-table entries);
// their objects are the stand-in application models of automation_model.h. The format is
// described in docs/standin-desktop.md (COM applications).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/automation.h"
#include "utils/clock.h"

namespace orvane::standin {

// The format version of the files in <session>/com/.
inline constexpr int COM_FORMAT_VERSION = 1;

struct ComSessionCore;

class StandinAutomationRuntime final : public AutomationRuntime {
 public:
  // `clock` serves the hangs that a state file asks for.
  explicit StandinAutomationRuntime(std::filesystem::path session_dir,
                                    Clock& clock = system_clock());
  ~StandinAutomationRuntime() override;

  void initialize_apartment() override;
  void uninitialize_apartment() override;
  AutoObject get_active_object(const std::string& prog_id) override;
  AutoObject create_object(const std::string& prog_id) override;
  std::vector<std::string> running_object_names() override;
  AutoObject bind_running_object(const std::string& display_name) override;

  // How many times a state file of the session has been parsed (tests and benchmarks).
  std::uint64_t state_parses() const;
  // Forgets every parsed state file, so that the next call reads and parses afresh (a
  // benchmark's cold path; behaviour does not change).
  void forget_parsed_state();

 private:
  std::shared_ptr<const ComSessionCore> core_;
};

// The state file of a ProgID in a session.
std::filesystem::path com_state_file(const std::filesystem::path& session_dir,
                                     const std::string& prog_id);
// The session's extra running-object-table entries.
std::filesystem::path rot_state_file(const std::filesystem::path& session_dir);

}  // namespace orvane::standin
