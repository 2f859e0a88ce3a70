#pragma once

// What the Linux job needs from the Linux child processes.

namespace orvane::posix {

// Whether `pid` is a child that start_child_process started, with the parent-death signal set,
// and that has not been seen to end.
bool is_tied_child(int pid);

}  // namespace orvane::posix
