#pragma once

// The content broker: the main process's side of the content worker. It sends one request at a
// time on the request channel and waits, with a time-out, for the answer on the response channel;
// a failed exchange replaces the worker and both channels.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/com_messages.h"
#include "app/shutdown.h"
#include "logs/custom_logger.h"
#include "platform/channel.h"
#include "platform/child_process.h"

namespace orvane {

// A put of a request or response record gives up after this long.
inline constexpr std::chrono::seconds QUEUE_PUT_TIMEOUT{5};
// The graceful stop waits this long for the worker to end, then terminate and kill each this long.
inline constexpr std::chrono::seconds WORKER_STOP_TIMEOUT{3};
inline constexpr std::chrono::seconds WORKER_TERMINATE_TIMEOUT{2};
inline constexpr std::chrono::seconds WORKER_KILL_TIMEOUT{2};
// While a request waits for its answer, the worker is looked at this often: a worker that has
// ended answers nothing, and the request ends then instead of at its time-out.
inline constexpr std::chrono::milliseconds WORKER_WATCH_INTERVAL{200};
// The settings' default of COM_REQUEST_TIMEOUT.
inline constexpr std::chrono::seconds DEFAULT_COM_REQUEST_TIMEOUT{300};

// Put on the request channel in place of a record, it ends the worker.
inline constexpr const char* SHUTDOWN_MARKER = "shutdown";

// A program started with these arguments is the content worker:
//   <program> --com-worker <request channel end> <response channel end> <user name> [extra...]
inline constexpr const char* WORKER_MARKER = "--com-worker";

// What a requester gets when the exchange itself fails, whichever application was asked.
inline constexpr const char* OFFICE_UNAVAILABLE_MESSAGE =
    "Unable to access Microsoft Office application. Please ensure the application is running and "
    "not busy.";

// The records on the wire: a request or the stop marker on the request channel, a response record
// on the response channel. The decoders throw std::runtime_error on a malformed record.
std::string encode_request(const InputQDict& request);
bool is_shutdown_marker(const std::string& record);
InputQDict decode_request(const std::string& record);
std::string encode_response(const OutputQDict& response);
OutputQDict decode_response(const std::string& record);

struct ComManagerOptions {
  // The default time-out of an exchange; the program gives COM_REQUEST_TIMEOUT of the settings.
  std::chrono::milliseconds request_timeout = DEFAULT_COM_REQUEST_TIMEOUT;
  std::chrono::milliseconds put_timeout = QUEUE_PUT_TIMEOUT;
  std::chrono::milliseconds stop_timeout = WORKER_STOP_TIMEOUT;
  std::chrono::milliseconds terminate_timeout = WORKER_TERMINATE_TIMEOUT;
  std::chrono::milliseconds kill_timeout = WORKER_KILL_TIMEOUT;
  // The program started as the worker, and arguments appended after the worker's own.
  std::string program_path = this_program_path();
  std::vector<std::string> extra_args;
};

// Known in the system as _ComManager (reserved spelling in C++).
class ComManager : public ContentBroker {
 public:
  // Workers it starts are placed in `shutdown_owner`'s job.
  ComManager(Logger& log, ShutdownManager& shutdown_owner, ComManagerOptions options = {});
  // Kills a worker that is still alive. The process's broker is never destroyed: Quit kills its
  // worker with kill_worker().
  ~ComManager() override;
  ComManager(const ComManager&) = delete;
  ComManager& operator=(const ComManager&) = delete;

  // The user id handed to the next worker that is started.
  void set_user_name(const std::string& user_name);
  // Starts a worker unless a live one exists.
  void start_worker();
  // One exchange with COM_REQUEST_TIMEOUT. Never throws.
  OutputQDict send_request(AppName app, const std::string& action,
                           const Json& args = Json::object()) override;
  // One exchange with its own time-out. Never throws.
  OutputQDict send_request(AppName app, const std::string& action, const Json& args,
                           std::chrono::milliseconds timeout);
  // Stops the worker; the channels stay and the next request starts a new worker on them.
  void shutdown();
  // Kills the worker if it is still alive and waits for it at most the kill time-out.
  void kill_worker();

  // The current worker, or null. The quit action kills it through this handle.
  std::shared_ptr<ChildProcess> p() const;
  std::shared_ptr<Channel> input_q() const;
  std::shared_ptr<Channel> output_q() const;
  std::string user_name() const;

  const std::chrono::milliseconds COM_REQUEST_TIMEOUT;

 private:
  // The answer from the response channel within `timeout`. Throws ChannelEmpty at the time-out,
  // std::runtime_error as soon as `worker` (when there is one) has ended without answering, and
  // ChannelError when the channel is closed or broken.
  std::string await_answer(const std::shared_ptr<ChildProcess>& worker,
                           std::chrono::milliseconds timeout);
  void _restart_worker();
  void _stop_worker();
  void _forceful_shutdown(const std::shared_ptr<ChildProcess>& process);
  void _clear_queues();
  void _create_new_queues();
  void set_p(std::shared_ptr<ChildProcess> process);

  const ComManagerOptions options_;
  Logger& log_;
  ShutdownManager& shutdown_owner_;

  // Serialises the exchanges (and the restart sequence, which runs only inside one).
  std::mutex lock_;
  // Serialises starting a worker: start_worker is also called without lock_.
  std::mutex start_lock_;
  // Guards the fields below for the short moments they are read or replaced; shutdown() and the
  // quit action read them while an exchange may be replacing them.
  mutable std::mutex state_lock_;
  std::string user_name_ = "Unknown";
  std::shared_ptr<Channel> input_q_;
  std::shared_ptr<Channel> output_q_;
  std::shared_ptr<ChildProcess> p_;
};

// The process's broker, built by the program (app/program.cpp).
ComManager& com_manager();

}  // namespace orvane
