#pragma once

// The name the system shows for a thread (debuggers, process lists, crash reports).

#include <string>

namespace orvane::platform {

// Names the calling thread. Best effort: a system that keeps fewer characters (Linux keeps 15)
// gets the name cut short, and a failure is ignored.
void set_system_thread_name(const std::string& name);

}  // namespace orvane::platform
