#pragma once

// Child processes of this program: started from a program image with arguments and inherited
// handles, tied to this process so that they end when it ends.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// The image of the running program, as a path that starts it again.
std::string this_program_path();

int current_process_id();
int parent_process_id();

// A started child process. Every operation may be called from several threads at once.
class ChildProcess {
 public:
  virtual ~ChildProcess() = default;

  virtual int pid() const = 0;
  // Whether the process has not ended yet.
  virtual bool is_alive() = 0;
  // Asks the process to end (SIGTERM / TerminateProcess); does nothing once it has ended.
  virtual void terminate() = 0;
  // Ends the process at once (SIGKILL / TerminateProcess); does nothing once it has ended.
  virtual void kill() = 0;
  // Waits until the process has ended, at most `limit` (absent: without limit). True when it has.
  virtual bool wait(std::optional<std::chrono::milliseconds> limit) = 0;
  // The exit status once the process has ended normally; absent while it runs or after a signal.
  virtual std::optional<int> exit_code() = 0;
};

struct ChildProgram {
  std::string path;
  // Arguments after the program name.
  std::vector<std::string> args;
  // Native handles the child inherits (ChannelEnd::handles); no other handle of this process is
  // inherited.
  std::vector<std::intptr_t> inherited;
};

// Starts the program. The child ends when this process ends, however it ends, and does not start
// at all if this process is already gone. Throws std::runtime_error when it cannot be started
// (the image missing or not executable included).
std::unique_ptr<ChildProcess> start_child_process(const ChildProgram& program);

}  // namespace orvane
