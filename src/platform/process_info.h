#pragma once

// What the program needs to know about its own process and the machine it runs on.

#include <filesystem>
#include <string>
#include <vector>

namespace orvane::platform {

// The program file of the running process. Throws std::runtime_error when the system cannot say.
std::filesystem::path executable_path();
// A path that starts the running program image again: on Linux /proc/self/exe, which still names
// the image that runs when its file has been replaced since; on Windows the program file.
std::string this_program_path();

int current_process_id();
int parent_process_id();

// Whether the calling thread is the process's main thread (the one that ran main()).
bool is_main_thread();

// The machine's host name; empty when the system cannot say.
std::string host_name();

// The program's arguments in UTF-8, the program name first. On Windows they are read from the
// process's UTF-16 command line (argv is in the ANSI code page there and loses characters); else
// they are `argv` itself.
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace orvane::platform
