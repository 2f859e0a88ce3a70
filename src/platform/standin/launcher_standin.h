#pragma once

#include <filesystem>

#include "platform/launcher.h"

namespace orvane::standin {

// launcher.jsonl: one line per program started and per URL opened, appended. launcher_faults.json,
// written by a test, makes starting or opening fail.
inline constexpr const char* LAUNCHER_FILE = "launcher.jsonl";
inline constexpr const char* LAUNCHER_FAULTS_FILE = "launcher_faults.json";
inline constexpr int LAUNCHER_FORMAT_VERSION = 1;

// The launcher of a stand-in session records what it is asked to start instead of starting it, so
// a test or the scenario's browser can follow it. Files exist or not on the real file system.
class StandinLauncher final : public platform::LauncherPort {
 public:
  explicit StandinLauncher(std::filesystem::path session);

  void start_program(const std::string& path, const std::vector<std::string>& args) override;
  void open_url(const std::string& url) override;
  bool file_exists(const std::string& path) override;

 private:
  // Throws the fault's message when launcher_faults.json has one for `operation`.
  void check_fault(const char* operation) const;

  std::filesystem::path session_;
};

}  // namespace orvane::standin
