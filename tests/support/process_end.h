#pragma once

// Waiting for the end of a process that need not be a child of this one, such as the content
// worker of a main process a test started. One file per system beside this header.

#include <chrono>

namespace orvane::test {

// Makes this process the parent of its descendants orphaned from now on (Linux's child
// subreaper), so that their end can be waited for here. On Windows, where any process can wait for
// another, it has nothing to do. False when the system refuses.
bool adopt_orphans();

// Whether process `pid` exists and has not ended.
bool process_runs(int pid);

struct ProcessEnd {
  bool ended = false;
  // Ended by SIGKILL (POSIX). Windows cannot tell TerminateProcess from an exit: always false.
  bool killed = false;
};

// Waits at most `limit` for process `pid` to end; on POSIX it must be a child of this process (an
// orphan adopted after adopt_orphans() included), and it is reaped.
ProcessEnd wait_for_process_end(int pid, std::chrono::milliseconds limit);

}  // namespace orvane::test
