#pragma once

// The program binary of this build, started as the demo starts it: with exactly the given
// environment, killed with the test if the test dies first.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane::test {

class ProgramProcess {
 public:
  // `output`, when given, takes the program's standard output and error (its console log).
  explicit ProgramProcess(const std::map<std::string, std::string>& env,
                          const std::optional<std::filesystem::path>& output = std::nullopt);
  // Kills the program when it is still running.
  ~ProgramProcess();
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Its exit status, or absent when it is still running after `limit`.
  std::optional<int> wait_exit(std::chrono::milliseconds limit);
  // The processes it started (its content worker), by /proc.
  std::vector<pid_t> children() const;

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
};

// Gone, or a zombie waiting to be reaped by whoever inherited it.
bool process_gone(pid_t pid);

}  // namespace orvane::test
