#include "app/com_worker.h"

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "app/com_handlers/adobe_com_handler.h"
#include "app/com_handlers/excel_com_handler.h"
#include "app/com_handlers/outlook_com_handler.h"
#include "app/com_handlers/pdf_viewer.h"
#include "app/com_handlers/powerpoint_com_handler.h"
#include "app/com_handlers/word_com_handler.h"
#include "logs/process_loggers.h"
#include "platform/child_process.h"
#include "platform/process_info.h"

namespace orvane {
namespace {

using SteadyClock = std::chrono::steady_clock;

std::string app_text(AppName app) {
  return std::string(app_name_value(app));
}

}  // namespace

HandlerTable default_handler_table(AutomationRuntime& runtime, Logger& log) {
  HandlerTable table;
  table[AppName::WORD] = std::make_unique<WordComHandler>(runtime, log);
  table[AppName::EXCEL] = std::make_unique<ExcelComHandler>(runtime, log);
  // The three PDF viewers share the records kept for unchanged files.
  auto pdf_contents = std::make_shared<PdfContentCache>();
  table[AppName::ADOBE] = std::make_unique<AdobeComHandler>(pdf_contents, runtime, log);
  table[AppName::FOXIT] = std::make_unique<FoxitComHandler>(pdf_contents, runtime, log);
  table[AppName::KOFAX] = std::make_unique<KofaxComHandler>(pdf_contents, runtime, log);
  table[AppName::POWERPOINT] = std::make_unique<PowerPointComHandler>(runtime, log);
  table[AppName::OUTLOOK] = std::make_unique<OutlookComHandler>(runtime, log);
  return table;
}

std::string _serialize_payload(const Json& value) {
  return to_json_text(value);
}

void _com_worker(Channel& input_q, Channel& output_q, const std::string& user_name,
                 const HandlerTableFactory& handler_table, AutomationRuntime& runtime, Logger& log,
                 const ComWorkerOptions& options) {
  bool apartment = false;
  try {
    runtime.initialize_apartment();
    apartment = true;
  } catch (const std::exception& e) {
    log.error("Failed to initialise COM apartment: %s", e.what());
  }
  set_user_id(user_name);
  log.info("COM worker started (PID=%d, parent PID=%d)", current_process_id(), parent_process_id());

  {
    // The readers go before the apartment does: their application objects belong to it.
    HandlerTable handlers;
    try {
      handlers = handler_table(runtime, log);
    } catch (const std::exception& e) {
      log.error("Failed to create COM handlers: %s", e.what());
    }

    for (;;) {
      std::string item;
      try {
        item = input_q.take(NO_LIMIT);
      } catch (...) {
        break;  // the request channel is gone: so is the main process, or it is being replaced
      }
      if (is_shutdown_marker(item)) {
        log.debug("Received shutdown signal");
        break;
      }

      std::string message;
      try {
        const InputQDict request = decode_request(item);
        const std::string app = app_text(request.app);
        log.debug("COM request: app=%s action=%s", app, request.action);
        const auto start = SteadyClock::now();
        const auto handler = handlers.find(request.app);
        if (handler == handlers.end() || !handler->second)
          throw std::runtime_error("No COM handler for " + app);
        const std::optional<Json> result = handler->second->call(request.action, request.args);
        // A JSON null is no answer either: no reader's record or list has that form.
        if (!result || result->is_null())
          throw std::runtime_error("COM handler returned None result");
        log.debug("COM response: app=%s action=%s elapsed=%.3fs success=True", app, request.action,
                  std::chrono::duration<double>(SteadyClock::now() - start).count());
        output_q.put(encode_response(OutputQSuccess(_serialize_payload(*result))),
                     options.put_timeout);
        continue;
      } catch (const std::exception& e) {
        message = e.what();
      } catch (...) {
        message = "unknown error";
      }

      log.error("Error making COM call: %s", message);
      try {
        output_q.put(encode_response(OutputQError(message)), options.put_timeout);
      } catch (const ChannelFull&) {
        log.error("Output queue full, dropping error response");
      } catch (...) {
        break;
      }
    }
  }

  if (apartment) {
    try {
      runtime.uninitialize_apartment();
    } catch (...) {
    }
  }
  log.info("COM worker stopped");
}

void run_worker_if_requested(int argc, char** argv, const HandlerTableFactory& handler_table) {
  if (argc < 2 || std::string_view(argv[1]) != WORKER_MARKER) return;
  // From here on this process is the content worker and never goes back to the caller.
  // The user name may hold any character: read the arguments as UTF-8 (on Windows argv cannot).
  const std::vector<std::string> args = platform::program_arguments(argc, argv);
  int status = 0;
  if (args.size() < 5) {
    std::fprintf(stderr, "%s <request channel> <response channel> <user name>\n", WORKER_MARKER);
    status = 2;
  } else {
    try {
      const auto input_q = open_channel_end(args[2], ChannelSide::take);
      const auto output_q = open_channel_end(args[3], ChannelSide::put);
      // The worker's own assembly: the process's automation runtime and its logger.
      _com_worker(*input_q, *output_q, args[4], handler_table, automation_runtime(), com_logger());
    } catch (const std::exception& e) {
      com_logger().error("COM worker could not start: %s", e.what());
      status = 1;
    }
  }
  // The remote-log listeners are never stopped and may be inside a post: end without running
  // exit-time destructors under them, once what they hold has gone out.
  end_process(status);
}

}  // namespace orvane
