#pragma once

// The one place the process-wide instances are built over each other. The loggers and the settings
// depend on the environment alone and are defined below every component (logs/process_loggers.h,
// config.h); each other accessor of the system (`shutdown_manager()`, `com_manager()`,
// `offline_queue()`, `request_manager()`, `queue_flusher()`, `activity_event_publisher()`,
// `activity_manager()`, `tracking_lifecycle()`, declared with their classes) is defined in
// program.cpp: it builds its instance at the first call, after the instances it is built over,
// and hands it those collaborators by reference. Nothing is built before it is needed, so the
// content worker, which uses only the loggers and the automation runtime, builds nothing else.
//
// Every instance lives in a NoDestructor: threads abandoned at Quit may still use it while the
// process ends, so the program ends without exit-time destructors.

#include "logs/process_loggers.h"

namespace orvane {

class TrayShell;

// The process-wide tray shell over the process's auth manager, tracking lifecycle, tray, message
// boxes and launcher.
TrayShell& tray_shell();

// The start-up sequence of the process-wide shell (startup.h); returns when the tray's loop ends.
void run_app();

// The tracking clean-up, when tracking was ever set up (it shuts the content worker down).
void cleanup_tracking();
// A content worker that is still alive killed.
void kill_content_worker();

// The end of Quit: the tracking clean-up (when tracking was ever set up; it shuts the content
// worker down), a content worker that is still alive killed, then end_process(0).
[[noreturn]] void quit_program();

}  // namespace orvane
