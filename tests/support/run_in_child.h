#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace orvane::test {

struct ChildResult {
  int exit_status = -1;    // 128 + the signal when the child was killed
  std::string out;         // everything it wrote to standard output
  bool timed_out = false;  // it outlived its time limit and was killed
};

// Runs `body` in a forked child whose environment is exactly `env` and whose working directory is
// `cwd`; returns what it wrote to standard output and its exit status (0 if `body` returns, 99
// if the working directory cannot be entered). For code that reads the process environment or
// ends the process.
ChildResult run_in_child(const std::map<std::string, std::string>& env,
                         const std::filesystem::path& cwd, const std::function<void()>& body);
// The same with an upper bound: a child still running after `limit` is killed (SIGKILL) and the
// result says so, so that a child that hangs fails its test instead of stopping the run.
ChildResult run_in_child(const std::map<std::string, std::string>& env,
                         const std::filesystem::path& cwd, const std::function<void()>& body,
                         std::chrono::milliseconds limit);

}  // namespace orvane::test
