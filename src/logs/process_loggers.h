#pragma once

// The process's two loggers (logger(), com_logger(), declared in custom_logger.h) and the end of
// the process once what they queued for the remote log service has gone out. They depend on the
// environment alone, so they are defined here, below every component that logs.

namespace orvane {

// Builds the two loggers ("app" first) from the environment of this moment.
void start_process_loggers();

// Ends the process with `status` once the records queued for the remote log service have gone
// out, or after at most kRemoteLogDrainTimeout (drain_remote_logs): the standard streams are
// flushed, no thread is joined and no exit-time destructor runs. The content worker ends through
// it too.
[[noreturn]] void end_process(int status);

}  // namespace orvane
