#pragma once

// Child processes of this program: started from a program image with arguments and inherited
// handles, tied to this process so that they end when it ends.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/job.h"
#include "platform/process_info.h"

namespace orvane {

using platform::current_process_id;
using platform::parent_process_id;
using platform::this_program_path;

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
  // The job the child starts in: it is placed there before it runs (on Windows it is created
  // suspended, assigned, then resumed). Absent: on Windows a kill-on-close job of this process's
  // own; on Linux none is needed, every child carries the parent-death signal.
  std::shared_ptr<ProcessJob> job = nullptr;
};

// Starts the program. Arguments are UTF-8 and reach the child as they are (on Windows through its
// UTF-16 command line; see platform::program_arguments). The child ends when this process ends,
// however it ends, and does not start at all if this process is already gone. Throws
// std::runtime_error when it cannot be started (the image missing or not executable, or the job
// refusing it, included).
std::unique_ptr<ChildProcess> start_child_process(const ChildProgram& program);

}  // namespace orvane
