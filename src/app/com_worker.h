#pragma once

// The content worker: the child process that makes every automation call. Its body takes requests
// from the request channel one after another, runs the reader of the request's application and
// puts the answer on the response channel.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/app_name.h"
#include "app/com_handlers/com_handler.h"
#include "app/com_manager.h"
#include "logs/custom_logger.h"
#include "platform/automation.h"
#include "platform/channel.h"
#include "utils/json_text.h"

namespace orvane {

// One reader per application kind. The readers live as long as the worker, so what one keeps
// between requests (its application object) survives from one request to the next.
using HandlerTable = std::map<AppName, std::unique_ptr<ComHandler>>;
// Builds the readers once the worker's apartment exists, on the runtime and logger it is given.
using HandlerTableFactory = std::function<HandlerTable(AutomationRuntime&, Logger&)>;

// The worker's readers. Each application's integration adds its reader here.
HandlerTable default_handler_table(AutomationRuntime& runtime, Logger& log);

struct ComWorkerOptions {
  std::chrono::milliseconds put_timeout = QUEUE_PUT_TIMEOUT;
};

// The JSON text of a reader's value.
std::string _serialize_payload(const Json& value);

// The whole life of the worker: the apartment, the user id, the readers (built by `handler_table`
// once the apartment exists), then the request loop until the stop marker or a failure of the
// request channel. Returns when the loop has ended.
void _com_worker(Channel& input_q, Channel& output_q, const std::string& user_name,
                 const HandlerTableFactory& handler_table, AutomationRuntime& runtime, Logger& log,
                 const ComWorkerOptions& options = {});

// Called first by a program's main, once it has installed the process's backends: when the
// arguments carry the worker marker this process is the content worker; it runs the worker and ends
// the process without returning. Otherwise it returns at once.
void run_worker_if_requested(int argc, char** argv,
                             const HandlerTableFactory& handler_table = default_handler_table);

}  // namespace orvane
