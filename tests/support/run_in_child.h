#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace orvane::test {

// Whether a child can be forked here (POSIX). Windows cannot fork: its run_in_child only throws,
// and a case that needs a child skips itself there first:
//   if (!test::kForkedChildren) GTEST_SKIP() << test::kNoForkedChildren;
#ifdef _WIN32
inline constexpr bool kForkedChildren = false;
#else
inline constexpr bool kForkedChildren = true;
#endif
inline constexpr const char* kNoForkedChildren =
    "runs its code in a forked child (support/run_in_child.h), which Windows cannot make";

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

// For a child's code, on POSIX only. Limits the size of every file this process writes to
// `bytes` (a write past it fails with EFBIG, not the signal), or lifts the limit again when absent.
void limit_file_size(std::optional<std::size_t> bytes);
// Appends `line` and a newline to `path` with one unbuffered write, so that a kill after it
// loses nothing already written; a line that cannot be written aborts the process.
void append_line_unbuffered(const std::filesystem::path& path, const std::string& line);

}  // namespace orvane::test
